// Asking the terminal which character set it shows: a UTF-8 "é" written at the start of the
// last row, then a cursor position request. One cell wide means UTF-8; two cells (the two
// bytes shown one per cell) mean a terminal of one byte per cell, which is CP437's.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "line/link.h"
#include "line/output_profile.h"

namespace zoq {

inline constexpr std::string_view kCharsetProbe =
    "\x1B[25;1H"  // the last row, column 1: the first screen's clear wipes what follows
    "\xC3\xA9"    // "é" in UTF-8
    "\x1B[6n";    // where is the cursor now?

// Takes the answer "ESC [ row ; column R" out of what the line sent and gives its column:
// the column alone decides, on whatever row the window could put the cursor.
std::optional<int> TakePositionReport(std::string& typed);

// The profile an answer's column means, if any.
std::optional<OutputProfile> ProfileForColumn(int column);

struct ProbeOutcome {
  std::optional<OutputProfile> profile;  // none: no answer that means anything, in time
  std::string typed;                     // what came besides the answer, in order
  std::optional<LinkEvent> ended;        // the line went away or was told to stop
};

// Sends the probe and waits for the answer, at most `bound`.
ProbeOutcome ProbeCharacterSet(Link& link, std::chrono::milliseconds bound);

}  // namespace zoq
