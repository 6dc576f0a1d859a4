// Who hears how a caller's run goes: each application the inbox keeps or cannot keep, and how
// the session ended. Handed to the run once, for the sysop's log; the console knows nothing of
// it, and the session's limits are apart from it.
#pragma once

#include <string_view>

#include "console/program_end.h"

namespace zoq {

class RunLog {
 public:
  virtual ~RunLog() = default;
  // Kept in the inbox: the kind's suffix, the handle the name was made from, the file's name.
  virtual void Kept(std::string_view suffix, std::string_view handle,
                    std::string_view name) const = 0;
  // Not kept: the inbox failed with the program's error number.
  virtual void NotKept(std::string_view suffix, int error) const = 0;
  // Told once, as the program ends, how it did (its status, and why).
  virtual void Ended(const ProgramEnd& end) const = 0;
};

}  // namespace zoq
