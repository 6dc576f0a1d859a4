// The caller's line as the console sees it: bytes out, bytes in, and the outside events that
// end or disturb a wait. The real one is Terminal; tests drive the console through their own.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "line/clock.h"

namespace zoq {

// The most the program holds of what the caller sent, in every phase and every layer
// together (telnet data, what the probe collects, the type-ahead); past it reading stops and
// the line waits in the kernel.
inline constexpr std::size_t kInputBound = 4096;

enum class LinkEvent {
  kInput,      // bytes arrived
  kTimeout,    // the deadline passed
  kInterrupt,  // SIGINT: Ctrl-Break from outside
  kHangUp,     // the line is gone: end of input, a read error, SIGHUP
  kTerminate,  // SIGTERM
  kRepaint,    // the window changed size, or the terminal was given back and taken again
  kDrained,    // the line took the last of what was waiting to be sent
};

class Link {
 public:
  virtual ~Link() = default;

  // Waits for input, an outside event or the deadline (none: no limit), sending what waits
  // to be sent as the line takes it. At most `room` bytes of input are appended; with no
  // room, input waits in the line and only events and the deadline end the wait.
  virtual LinkEvent Wait(std::optional<Clock::time_point> deadline, std::size_t room,
                         std::string& input) = 0;
  // An outside event that has happened but not yet been reported, without waiting.
  virtual std::optional<LinkEvent> Pending() = 0;
  // Sends what the line takes at once and keeps the rest for the waits; never waits itself,
  // so a reader who stops reading stalls the line, not the program. False when the line is
  // gone.
  virtual bool Send(std::string_view bytes) = 0;
  // How much of what was sent the line has not taken yet.
  virtual std::size_t Unsent() const = 0;
  // Waits until the line has taken everything, giving up once it takes nothing for
  // `patience` or an end is asked for; false when something is left.
  virtual bool Drain(Clock::duration patience) = 0;
  // What gives the terminal its modes back where the program cannot render its own ending
  // (a crash, a stop from job control).
  virtual void SetRestoreBytes(std::string_view) {}
  // The caller's address as a web server in front named it (X-Forwarded-For), where the line
  // carries one.
  virtual std::string_view ForwardedFor() const { return {}; }
  virtual Clock::time_point Now() = 0;
};

// For a line that holds data of its own (a telnet or WebSocket line, whose decoding may give
// more than one read takes): gives a read at most `room` bytes of `held`, without a wait on
// the line, so the outside events are looked at first. None when nothing is held or there
// is no room: the line below is then waited on.
inline std::optional<LinkEvent> GiveHeld(Link& line, std::string& held, std::size_t room,
                                         std::string& input) {
  if (held.empty() || room == 0) return std::nullopt;
  if (auto event = line.Pending()) return *event;
  const std::size_t n = std::min(room, held.size());
  input.append(held, 0, n);
  held.erase(0, n);  // at most the bound: linear in what is held
  return LinkEvent::kInput;
}

// Leaves what the line last showed for `how_long`, or until a key, an end or a hang-up
// comes; what was typed is dropped.
inline void LeaveShown(Link& line, Clock::duration how_long) {
  if (how_long <= Clock::duration::zero()) return;
  const Clock::time_point until = line.Now() + how_long;
  for (;;) {
    std::string typed;
    const LinkEvent event = line.Wait(until, 1, typed);
    if (event != LinkEvent::kDrained && event != LinkEvent::kRepaint) return;
  }
}

}  // namespace zoq
