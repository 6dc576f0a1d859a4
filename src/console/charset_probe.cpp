/*
 * Learns which character set the terminal shows by sending a probe and reading back the cursor
 * column it reports. ProbeCharacterSet gathers input until TakePositionReport cuts a report out of
 * it, and ProfileForColumn turns the column into a profile. Whatever else was typed stays in the
 * outcome, in its order. A timeout is not an ending: it returns with neither profile nor ended
 * assigned.
 */
#include "console/charset_probe.h"

namespace zoq {

std::optional<int> TakePositionReport(std::string& typed) {
  static constexpr std::string_view kStart = "\x1B[25;";
  for (std::size_t at = typed.find(kStart); at != std::string::npos;
       at = typed.find(kStart, at + 1)) {
    std::size_t end = at + kStart.size();
    int column = 0;
    // The limit keeps column at 9999 or less, so a long run of digits cannot overflow it; the next
    // digit then fails the test for "R".
    while (end < typed.size() && typed[end] >= '0' && typed[end] <= '9' && column < 1000)
      column = column * 10 + (typed[end++] - '0');
    if (end == at + kStart.size() || end >= typed.size() || typed[end] != 'R') continue;
    typed.erase(at, end + 1 - at);
    return column;
  }
  return std::nullopt;
}

std::optional<OutputProfile> ProfileForColumn(int column) {
  if (column == 2) return OutputProfile::kUtf8;
  if (column == 3) return OutputProfile::kCp437;
  return std::nullopt;
}

ProbeOutcome ProbeCharacterSet(Link& link, std::chrono::milliseconds bound) {
  ProbeOutcome outcome;
  if (!link.Send(kCharsetProbe)) {
    outcome.ended = LinkEvent::kHangUp;
    return outcome;
  }
  // Set once, so typing does not prolong the probe.
  const Clock::time_point deadline = link.Now() + bound;
  for (;;) {
    // What is typed meanwhile is kept, but no more than the bound.
    const std::size_t held = outcome.typed.size();
    const LinkEvent event =
        link.Wait(deadline, held < kInputBound ? kInputBound - held : 0, outcome.typed);
    if (event == LinkEvent::kInput) {
      // The whole text is searched each time, so a report split between two waits is found when
      // its rest arrives.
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
