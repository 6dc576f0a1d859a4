/*
 * Drives one application over a scripted line and derives the keys, counts and names that tests
 * need from the shared lists and records. The input is queued before the application starts, and
 * its screen, status and output are gathered once it ends. ScratchDirectory switches the working
 * directory of the whole process, so nested objects must end in reverse order.
 */
#include "support/app_run.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "console/console.h"
#include "support/pty_session.h"

namespace zoq::testing {

AppOutcome RunOneApplication(ApplicationKind kind, const std::string& typed) {
  FakeLink link;
  // Once this input is used up, a wait without a deadline reports a hang-up instead of blocking.
  link.Type(typed);
  Console console(link, OutputProfile::kUtf8);
  // As the menu leaves it: colour 10, the cursor just right of the marker.
  console.SetTextColour(10);
  console.MoveCursor(kMarkerColumn + 1, MenuRowOf(kind));
  int status = 0;
  try {
    RunApplication(console, kind, std::nullopt);
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const RunTimeError& error) {
    // Shares the field with exit statuses, so a test can't tell the two apart by number.
    status = error.number;
  }
  return {console.screen(), status, link.output()};
}

std::string NumberedAnswers(int last, int first, std::string_view enter) {
  std::string typed;
  // With last 3 and first 2 this gives "a2\ra3\r"; first above last gives nothing.
  for (int k = first; k <= last; ++k) typed += "a" + std::to_string(k) + std::string(enter);
  return typed;
}

std::size_t AnswerCount(const ApplicationForm& form) {
  return std::size(kPersonalAnswers) + form.answers.size();
}

int AnswerCountOf(ApplicationKind kind) { return static_cast<int>(AnswerCount(FormOf(kind))); }

std::vector<ApplicationKind> AllKinds() {
  std::vector<ApplicationKind> kinds;
  for (const KindEntry& entry : kApplicationKinds) kinds.push_back(entry.kind);
  return kinds;
}

std::vector<OutputProfile> AllProfiles() {
  std::vector<OutputProfile> profiles;
  for (const OutputProfile* profile : kOutputProfiles) profiles.push_back(*profile);
  return profiles;
}

std::string ProfileTestName(const OutputProfile& profile) {
  std::string name(profile.name);
  // The cast to unsigned char matters: toupper is undefined for negative values other than EOF.
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

std::string FixtureStem(ApplicationKind kind) { return std::string(FormOf(kind).name); }

int MenuRowOf(ApplicationKind kind) {
  int row = kFirstMenuRow;
  for (const KindEntry& entry : kApplicationKinds) {
    if (entry.kind == kind) return row;
    ++row;
  }
  // Row 0 means the kind is not in the list.
  return 0;
}

std::string DownsToQuit(std::string_view down) {
  std::string keys;
  for (int row = kFirstMenuRow; row < kQuitRow; ++row) keys += down;
  return keys;
}

std::string QuitKeys() { return std::string(kQuitRow - kFirstMenuRow, '2') + "\r"; }

ScratchDirectory::ScratchDirectory() : path_(MakeTemporaryDirectory()) {
  // Must be read before the switch, or the way back is lost.
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  // Leave first, so the process isn't standing in the directory being removed.
  std::filesystem::current_path(previous_);
  RemoveDirectory(path_);
}

std::vector<std::string> ScratchDirectory::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zoq::testing
