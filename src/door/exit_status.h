// The statuses of the command line and the door, beside those of the program itself
// (console/program_end.h).
#pragma once

namespace zoq::exit_status {

constexpr int kUsage = 1;         // the terminal cannot run the program at all
constexpr int kBadOption = 64;    // an unknown option or a bad value
constexpr int kBadDropFile = 65;  // a malformed drop file
constexpr int kNoInput = 66;      // a drop file, directory or inbox that cannot be used
constexpr int kAsciiOnly = 69;    // a caller whose terminal knows no ANSI

}  // namespace zoq::exit_status
