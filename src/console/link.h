// The caller's line as the console sees it: bytes out, bytes in, and the outside events that
// end or disturb a wait. The real one is Terminal; tests drive the console through their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/clock.h"

namespace zoq {

enum class LinkEvent {
  kInput,      // bytes arrived
  kTimeout,    // the deadline passed
  kInterrupt,  // SIGINT: Ctrl-Break from outside
  kHangUp,     // the line is gone: end of input, a read error, SIGHUP
  kTerminate,  // SIGTERM
  kRepaint,    // the window changed size, or the terminal was given back and taken again
};

class Link {
 public:
  virtual ~Link() = default;

  // Waits for input, an outside event or the deadline (none: no limit). At most `room` bytes
  // of input are appended; with no room, input waits in the line and only events and the
  // deadline end the wait.
  virtual LinkEvent Wait(std::optional<Clock::time_point> deadline, std::size_t room,
                         std::string& input) = 0;
  // An outside event that has happened but not yet been reported, without waiting.
  virtual std::optional<LinkEvent> Pending() = 0;
  // Sends all of `bytes`; false when the line is gone.
  virtual bool Send(std::string_view bytes) = 0;
  virtual Clock::time_point Now() = 0;
};

}  // namespace zoq
