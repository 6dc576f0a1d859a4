// The ways the program ends. Thrown, so that every destructor on the way out runs and the
// terminal is given back; main turns them into the exit status.
#pragma once

#include <string_view>

#include <cstdint>

namespace zoq {

// Why the program ended, for the sysop's log.
enum class EndCause {
  kQuit,          // "Quit Program"
  kBreak,         // Ctrl-Break: the byte, Interrupt Process or SIGINT
  kHangUp,        // the line went away
  kSignal,        // SIGTERM and the other requests to stop
  kLimit,         // a limit of the session (the session knows which)
  kRunTimeError,  // a file that could not be written
  kRefused,       // the caller could not be served (a terminal that knows no ANSI)
};

struct ProgramEnd {
  int status;
  EndCause cause = EndCause::kQuit;
  std::string_view limit = {};  // kLimit: which limit, in the log's words ("idle", "no key")
};

// A failed operation: the report "Runtime error NNN at SSSS:OOOO." and exit status NNN.
// `segment` names the operation and `offset` where in it the failure happened.
struct RunTimeError {
  int number;
  std::uint16_t segment;
  std::uint16_t offset;
};

// The program's own; the command line's and the door's are theirs (door/exit_status.h).
namespace exit_status {
constexpr int kQuit = 0;
constexpr int kBreak = 255;  // Ctrl-Break, hang-up, SIGTERM, a limit
}  // namespace exit_status

}  // namespace zoq
