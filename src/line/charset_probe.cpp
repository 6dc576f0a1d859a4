#include "line/charset_probe.h"

namespace zoq {

// The answer's row is where the window put the cursor: 25, or its last row where it shows
// fewer (PuTTY's default 80 x 24 says 24). Row 1 is never an answer: "ESC [ 1 ; n R" is a
// modified F3.
std::optional<int> TakePositionReport(std::string& typed) {
  auto number = [&](std::size_t& at) {
    int value = 0;
    const std::size_t start = at;
    while (at < typed.size() && typed[at] >= '0' && typed[at] <= '9' && value < 1000)
      value = value * 10 + (typed[at++] - '0');
    return at == start ? -1 : value;
  };
  for (std::size_t at = typed.find("\x1B["); at != std::string::npos;
       at = typed.find("\x1B[", at + 1)) {
    std::size_t end = at + 2;
    const int row = number(end);
    if (row < 2 || end >= typed.size() || typed[end] != ';') continue;
    ++end;
    const int column = number(end);
    if (column < 0 || end >= typed.size() || typed[end] != 'R') continue;
    typed.erase(at, end + 1 - at);
    return column;
  }
  return std::nullopt;
}

std::optional<OutputProfile> ProfileForColumn(int column) {
  for (const OutputProfile* profile : kOutputProfiles)
    if (profile->probe_column == column) return *profile;
  return std::nullopt;
}

ProbeOutcome ProbeCharacterSet(Link& link, std::chrono::milliseconds bound) {
  ProbeOutcome outcome;
  if (!link.Send(kCharsetProbe)) {
    outcome.ended = LinkEvent::kHangUp;
    return outcome;
  }
  const Clock::time_point deadline = link.Now() + bound;
  for (;;) {
    // What is typed meanwhile is kept, but no more than the bound.
    const std::size_t held = outcome.typed.size();
    const LinkEvent event =
        link.Wait(deadline, held < kInputBound ? kInputBound - held : 0, outcome.typed);
    if (event == LinkEvent::kInput) {
      if (auto column = TakePositionReport(outcome.typed)) {
        outcome.profile = ProfileForColumn(*column);
        return outcome;
      }
    } else if (event == LinkEvent::kTimeout) {
      return outcome;
    } else if (event != LinkEvent::kRepaint && event != LinkEvent::kDrained) {
      outcome.ended = event;
      return outcome;
    }
  }
}

}  // namespace zoq
