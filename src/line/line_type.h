// The kinds of line a caller comes on, one row each: its name, how it starts on the caller's
// terminal (its negotiation), what a drop file's handle of its type must be, and which
// door32.sys line type and which option choose it. The start-up picks from the table: a new
// kind of line is one file (its Link) and one row here.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "line/clock.h"
#include "line/link.h"

namespace zoq {

// What starting a line needs: when the session began (each negotiation has its own bound
// from then) and, for a WebSocket, the one host name whose pages may connect.
struct LineStart {
  Clock::time_point start;
  std::string_view origin_host;
};

// A line that is no line of the caller's after all (a WebSocket handshake that was refused):
// why, in words for the sysop.
struct LineRefused {
  std::string reason;
  std::string forwarded_for;  // who it was, as the web server in front named him
};

using Started = std::variant<std::unique_ptr<Link>, LinkEvent, LineRefused>;

struct LineType {
  // What a drop file's handle of the type must be: else the program would read its own
  // screen, or nothing, as the caller's keys.
  enum class Handle { kTerminal, kConnectedSocket };

  std::string_view name;            // "plain", "telnet", "websocket"
  std::optional<int> door32_type;   // the door32.sys line type whose handle is such a line
  Handle handle;                    // what that handle must be
  std::string_view option;          // the option that makes any line this kind (none: "")
  std::string_view help;            // the option's help: one or two lines, split by "\n"
  // The caller's terminal is a page of the program's own site, whose host --origin names:
  // the option needs it, and the page's terminal is known.
  bool from_web_page;
  // Starts the line over `line` (the caller's terminal, socket or pipes), its negotiation
  // within its bound: the link the program runs on, the event that ended the start, or why
  // the line was refused.
  Started (*start)(Link& line, const LineStart& how);
};

// Every kind of line; the first is the one a line is when nothing chooses another. The
// options table takes a row from each that has an option.
std::span<const LineType> LineTypes();
const LineType& PlainLine();
// The kind a door32.sys line type names, if any (type 0, the standard input and output, is
// the option's kind).
const LineType* LineTypeOfDoor32(int door32_type);

}  // namespace zoq
