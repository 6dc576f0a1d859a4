// What BBS software hands a door: the drop file door32.sys, and the caller's handle made safe
// as a file name for the applications inbox.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zoq {

struct DropFile {
  // 0: the standard input and output; else the kind of line whose door32.sys type it is
  // (1 serial, 2 telnet: line/line_type.h), on the inherited descriptor `handle`.
  int line_type = 0;
  int handle = -1;
  std::string handle_name;  // the caller's handle on the board
  int minutes_left = 0;
  int emulation = 1;  // 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 all of them

  bool AnsiCapable() const { return emulation != 0; }
};

// door32.sys's eleven lines, ended by CR LF or LF; an error's text when it is malformed.
std::variant<DropFile, std::string> ParseDropFile(std::string_view text);

}  // namespace zoq
