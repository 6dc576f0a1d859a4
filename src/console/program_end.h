// The ways the program ends. Thrown, so that every destructor on the way out runs and the
// terminal is given back; main turns them into the exit status.
#pragma once

#include <cstdint>

namespace zoq {

struct ProgramEnd {
  int status;
};

// A failed operation: the report "Runtime error NNN at SSSS:OOOO." and exit status NNN.
// `segment` names the operation and `offset` where in it the failure happened.
struct RunTimeError {
  int number;
  std::uint16_t segment;
  std::uint16_t offset;
};

namespace exit_status {
constexpr int kQuit = 0;
constexpr int kUsage = 1;         // the terminal cannot run the program at all
constexpr int kBreak = 255;       // Ctrl-Break, hang-up, SIGTERM
constexpr int kBadOption = 64;    // an unknown option or a bad value
constexpr int kBadDropFile = 65;  // a malformed drop file
constexpr int kNoInput = 66;      // a drop file, directory or inbox that cannot be used
constexpr int kAsciiOnly = 69;    // a caller whose terminal knows no ANSI
}  // namespace exit_status

}  // namespace zoq
