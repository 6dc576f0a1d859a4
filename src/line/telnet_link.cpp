#include "line/telnet_link.h"

namespace zoq {

// Filters what the line gave and sends the answers; false when they cannot go.
bool TelnetLink::Take(std::string_view raw) {
  std::string replies;
  filter_.Feed(raw, held_, replies);
  return replies.empty() || line_.Send(replies);
}

std::optional<LinkEvent> TelnetLink::Negotiate(Clock::time_point deadline) {
  if (!line_.Send(filter_.Offers())) return LinkEvent::kHangUp;
  while (!filter_.Settled()) {
    // Data never takes more than the bound: a caller who floods the negotiation waits in
    // the line like any other.
    const std::size_t room = held_.size() < kInputBound ? kInputBound - held_.size() : 0;
    std::string raw;
    const LinkEvent event = line_.Wait(deadline, room, raw);
    if (event == LinkEvent::kTimeout) return std::nullopt;  // a client that says nothing: go on
    if (event == LinkEvent::kInput) {
      if (!Take(raw)) return LinkEvent::kHangUp;
    } else if (event != LinkEvent::kRepaint && event != LinkEvent::kDrained) {
      return event;
    }
  }
  return std::nullopt;
}

LinkEvent TelnetLink::Wait(std::optional<Clock::time_point> deadline, std::size_t room,
                           std::string& input) {
  for (;;) {
    if (auto given = GiveHeld(line_, held_, room, input)) return *given;
    // What the line gives is at most what was asked for, so what is held stays within it.
    std::string raw;
    const LinkEvent event = line_.Wait(deadline, held_.empty() ? room : 0, raw);
    if (event != LinkEvent::kInput) return event;
    if (!Take(raw)) return LinkEvent::kHangUp;
  }
}

}  // namespace zoq
