// What the console asks of the session it runs in at every wait: when the caller must be let
// go, and what he is told then. The console knows no door; the session's rules are its own.
#pragma once

#include <optional>
#include <string>

#include "line/clock.h"

namespace zoq {

class SessionLimits {
 public:
  virtual ~SessionLimits() = default;
  // The soonest moment the session could end by itself, the last key having come at
  // `last_key`; none: no limit.
  virtual std::optional<Clock::time_point> Deadline(Clock::time_point last_key) const = 0;
  // The goodbye if the session is over at `now` ("Your time is up."), else none.
  virtual std::optional<std::string> Over(Clock::time_point now,
                                          Clock::time_point last_key) const = 0;
};

}  // namespace zoq
