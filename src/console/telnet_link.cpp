#include "console/telnet_link.h"

namespace zoq {

// Filters what the line gave and sends the answers at once; false when they cannot go.
bool TelnetLink::Take(std::string_view raw) {
  std::string replies;
  filter_.Feed(raw, held_, replies);
  return replies.empty() || line_.Send(replies);
}

bool TelnetLink::Negotiate(Clock::time_point deadline) {
  if (!line_.Send(filter_.Offers())) return false;
  while (!filter_.Settled()) {
    std::string raw;
    const LinkEvent event = line_.Wait(deadline, 4096, raw);
    if (event == LinkEvent::kTimeout) return true;  // a client that says nothing: go on
    if (event == LinkEvent::kInput) {
      if (!Take(raw)) return false;
    } else if (event != LinkEvent::kRepaint) {
      return event != LinkEvent::kHangUp;
    }
  }
  return true;
}

LinkEvent TelnetLink::Wait(std::optional<Clock::time_point> deadline, std::size_t room,
                           std::string& input) {
  for (;;) {
    if (!held_.empty() && room > 0) {
      const std::size_t n = std::min(room, held_.size());
      input.append(held_, 0, n);
      held_.erase(0, n);
      return LinkEvent::kInput;
    }
    // Commands take no room: what the line gives is at most what was asked for.
    std::string raw;
    const LinkEvent event = line_.Wait(deadline, room, raw);
    if (event != LinkEvent::kInput) return event;
    if (!Take(raw)) return LinkEvent::kHangUp;
    if (held_.empty()) continue;  // only commands: wait on
  }
}

}  // namespace zoq
