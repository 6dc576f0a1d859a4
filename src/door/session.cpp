/*
 * Turns a caller's limits into two answers: Deadline gives the earliest moment one runs out, and
 * Over says whether one has and with which goodbye. Both test the same limits against the same key
 * times, so a limit changed in one must change in the other.
 */
#include "door/session.h"

#include <chrono>
#include <cstdio>

namespace zoq {

Session::Session(std::optional<Minutes> idle, std::optional<Clock::time_point> time_up,
                 bool first_key)
    : time_up_(time_up) {
  if (idle && idle->value > 0) {
    // A fraction survives the conversion: 0.5 minutes become 30 seconds.
    idle_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::ratio<60>>(idle->value));
    idle_goodbye_ = "No key for " + idle->spelling + " minutes: goodbye.";
    first_key_ = first_key;  // --idle 0 turns both off
  }
}

std::optional<Clock::time_point> Session::Deadline(const KeyTimes& keys) const {
  std::optional<Clock::time_point> soonest = time_up_;
  auto sooner = [&](Clock::time_point t) {
    if (!soonest || t < *soonest) soonest = t;
  };
  // With no time limit `soonest` starts empty, so the first candidate is taken as it is.
  if (idle_) sooner(keys.last_key + *idle_);
  if (first_key_ && keys.waiting_for_first) sooner(*keys.waiting_for_first + kFirstKey);
  if (first_key_ && keys.choosing_since) sooner(*keys.choosing_since + kChoosing);
  return soonest;
}

std::optional<Goodbye> Session::Over(Clock::time_point now, const KeyTimes& keys) const {
  // When several limits have run out at once, the first test here picks the goodbye.
  if (time_up_ && now >= *time_up_) return Goodbye{"Your time is up.", "time up"};
  if (idle_ && now - keys.last_key >= *idle_) return Goodbye{idle_goodbye_, "idle"};
  if (first_key_ && keys.waiting_for_first && now - *keys.waiting_for_first >= kFirstKey) {
    return Goodbye{"No key for 1 minute: goodbye.", "no key"};
  }
  if (first_key_ && keys.choosing_since && now - *keys.choosing_since >= kChoosing) {
    return Goodbye{"No application chosen in 2 minutes: goodbye.", "no choice"};
  }
  return std::nullopt;
}

}  // namespace zoq
