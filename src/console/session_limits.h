// What the console asks of the session it runs in at every wait: when the caller must be let
// go, and what he is told then. The console knows no door; the session's rules are its own.
#pragma once

#include <optional>
#include <string>

#include "console/program_end.h"
#include "line/clock.h"

namespace zoq {

// What the console knows of the caller's keys.
struct KeyTimes {
  Clock::time_point last_key;  // the last key, or the start before any
  // Since when the program has waited for a first key (the title finished), while none has
  // come at all.
  std::optional<Clock::time_point> waiting_for_first;
  // Since when the caller has been at the menu without choosing an application; none while
  // he is in one.
  std::optional<Clock::time_point> choosing_since;
  // Since when he has been in the application he chose (its form, its prompts and note, the
  // title again); none at the menu.
  std::optional<Clock::time_point> applying_since;
};

// A limit reached: what the caller is told, and the limit's name for the sysop's log.
struct Goodbye {
  std::string words;       // "Your time is up."
  std::string_view cause;  // "time up"
};

class SessionLimits {
 public:
  virtual ~SessionLimits() = default;
  // The soonest moment the session could end by itself; none: no limit.
  virtual std::optional<Clock::time_point> Deadline(const KeyTimes& keys) const = 0;
  // The goodbye if the session is over at `now`, else none.
  virtual std::optional<Goodbye> Over(Clock::time_point now, const KeyTimes& keys) const = 0;
  // How long the words an end leaves on the screen stay there, unless a key comes first,
  // before the line is given back: a host that redraws its own screen at once would wipe them.
  virtual Clock::duration LastWords() const { return Clock::duration::zero(); }
};

}  // namespace zoq
