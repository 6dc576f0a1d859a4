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

// "a1\r" ... "aN\r" (from "aFIRST", each ended by `enter`): each answer typed as "a" and its
// number.
std::string NumberedAnswers(int last, int first = 1, std::string_view enter = "\r");

// The tests' own name for each kind, its fixtures' stem ("member_form.screen"); everything
// else about a kind comes from its record.
struct KindStem {
  ApplicationKind kind;
  const char* stem;
};
inline constexpr KindStem kKindStems[] = {
    {ApplicationKind::Artist, "artist"},
    {ApplicationKind::Member, "member"},
    {ApplicationKind::Courier, "courier"},
    {ApplicationKind::DistroSite, "distro_site"},
};
std::string FixtureStem(ApplicationKind kind);
int AnswerCountOf(ApplicationKind kind);  // from the record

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
