// The program's start, as the named steps it is: the drop file, the directories, the line,
// telnet, the character set and the session; then the program on its line.
#pragma once

#include <optional>

#include "door/drop_file.h"
#include "door/options.h"
#include "line/clock.h"

namespace zoq {

// The rules of a caller's session. A door's line (a drop file's, telnet, a WebSocket, or a
// caller whom the service manager names: REMOTE_ADDR, as systemd's sockets set it) has the idle
// limit unless the sysop gives another, the first-key and the menu's limits with it, and the
// drop file's time left, at most a million minutes (almost two years), so that no time left
// overflows the clock; and its last words stay on the screen a moment.
struct SessionRules {
  std::optional<Minutes> idle;
  bool first_key = false;
  std::optional<Clock::time_point> time_up;
  Clock::duration last_words = {};  // a door's: its host redraws the moment it ends
};
SessionRules RulesFor(const Settings& settings, const std::optional<DropFile>& drop, bool telnet,
                      bool remote, Clock::time_point start);

// Runs the program with `settings` and gives back its exit status; a setting that cannot be
// used is one line on standard error and its status, with nothing sent to the line.
int Start(const Settings& settings);

}  // namespace zoq
