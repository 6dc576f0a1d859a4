// Who hears how a caller's run goes: each application the inbox keeps or cannot keep, and how
// the session ended. Handed to the run once, for the sysop's log; the console knows nothing of
// it, and the session's limits are apart from it. Plain functions, not virtual ones: the last
// is called at the very end, when a run may have no file handle left to spare.
#pragma once

#include <functional>
#include <string_view>

#include "console/program_end.h"

namespace zoq {

struct RunLog {
  // Kept in the inbox: the kind's suffix, the handle the name was made from, the file's name.
  std::function<void(std::string_view suffix, std::string_view handle, std::string_view name)>
      kept;
  // Not kept: the inbox failed with the program's error number.
  std::function<void(std::string_view suffix, int error)> not_kept;
  // The caller was shown the sysop's decision on his application (its kind's suffix, his
  // handle, the application's name when decided, and whether it was accepted).
  std::function<void(std::string_view suffix, std::string_view handle, std::string_view name,
                     bool accepted)>
      decision_shown;
  // Told once, as the program ends, how it did (its status, and why).
  std::function<void(const ProgramEnd& end)> ended;
};

}  // namespace zoq
