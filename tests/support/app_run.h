// Runs one application on the console as the menu would, on a fake line, in a scratch
// directory of its own.
#pragma once

#include <string>
#include <vector>

#include "applications/application.h"
#include "console/screen.h"
#include "support/fake_link.h"

namespace zoq::testing {

struct AppOutcome {
  Screen screen;
  int status;  // 0 when RunApplication returned
  std::string sent;
};

AppOutcome RunOneApplication(ApplicationKind kind, const std::string& typed);

// "a1\r" ... "aN\r": each answer typed as "a" and its number.
std::string NumberedAnswers(int count);
int AnswerCount(ApplicationKind kind);
std::string FixtureStem(ApplicationKind kind);

// Makes a scratch directory the current one for the life of the object.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::string& path() const { return path_; }
  std::vector<std::string> Files() const;

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace zoq::testing
