// Runs one application on the console as the menu would, on a fake line, in a scratch
// directory of its own.
#pragma once

#include <string>
#include <vector>

#include "applications/application.h"
#include "console/screen.h"
#include "driver/menu_screen.h"
#include "support/fake_link.h"

namespace zoq::testing {

struct AppOutcome {
  Screen screen;
  int status;  // 0 when RunApplication returned
  std::string sent;
};

AppOutcome RunOneApplication(ApplicationKind kind, const std::string& typed);

// "a1\r" ... "aN\r" (from "aFIRST", each ended by `enter`): each answer typed as "a" and its
// number.
std::string NumberedAnswers(int last, int first = 1, std::string_view enter = "\r");

// Every kind, from the one list: the tests over the kinds run every one, a fifth included.
std::vector<ApplicationKind> AllKinds();
// Every output profile, from the one list, and the name a test over it takes ("Utf8").
std::vector<OutputProfile> AllProfiles();
std::string ProfileTestName(const OutputProfile& profile);
// Its fixtures' stem ("member_form.screen"): the kind's name in its record.
std::string FixtureStem(ApplicationKind kind);
// The menu row that chooses the kind.
int MenuRowOf(ApplicationKind kind);
// The keys that take the marker from the first row down to Quit Program and choose it.
std::string QuitKeys();
// The Down arrows (`down`: another key for Down) from the first row to Quit Program.
std::string DownsToQuit(std::string_view down = "\x1B[B");
int AnswerCountOf(ApplicationKind kind);  // from the record
// Every answer of the kind, personal ones first.
std::size_t AnswerCount(const ApplicationForm& form);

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
