// The program's start, as the named steps it is: the drop file, the directories, the line,
// telnet, the character set and the session; then the program on its line.
#pragma once

#include "door/options.h"

namespace zoq {

// Runs the program with `settings` and gives back its exit status; a setting that cannot be
// used is one line on standard error and its status, with nothing sent to the line.
int Start(const Settings& settings);

}  // namespace zoq
