// What the caller's terminal is, as far as the line can tell: which character set it shows,
// and so how the screen is sent to it.
#pragma once

namespace zoq {

enum class OutputProfile {
  kUtf8,   // a modern terminal of any size: UTF-8 glyphs, SGR 90-97, scroll region
  kCp437,  // an ANSI-BBS terminal of 80 x 25: CP437 bytes, bold + 30-37, nothing fancy
};

}  // namespace zoq
