/*
 * Decides when a session must end, and with which words and cause. The constructor fixes which
 * limits are on; each query then works out the due times afresh from the key times it is given, so
 * no timer needs resetting after a key. Deadline tells how long a wait may last, and Over, asked
 * with the current time, tells whether a limit has passed.
 */
#include "door/session.h"

#include <chrono>

namespace zoq {

// Goes by the spelling, not the number: "1" is singular, while "1.0" gives "1.0 minutes".
std::string MinutesInWords(std::string_view spelling) {
  return std::string(spelling) + (spelling == "1" ? " minute" : " minutes");
}

namespace {

// Whole minutes only, as the division drops the rest: 150 seconds become "2 minutes".
std::string MinutesOf(std::chrono::seconds duration) {
  return MinutesInWords(std::to_string(duration.count() / 60));
}

template <class Duration>
std::optional<Clock::time_point> After(std::optional<Clock::time_point> since, Duration how_long,
                                       bool on) {
  // No due time when the limit is off or the moment it counts from is not set.
  if (!on || !since) return std::nullopt;
  return *since + how_long;
}

}  // namespace

Session::Session(std::optional<Minutes> idle, std::optional<Clock::time_point> time_up,
                 bool first_key, Clock::duration last_words)
    : time_up_(time_up), last_words_(last_words) {
  // Without a positive idle time `first_key` is not taken over, which also turns off the limits on
  // choosing and applying.
  if (idle && idle->value > 0) {
    idle_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::ratio<60>>(idle->value));
    idle_goodbye_ = "No key for " + MinutesInWords(idle->spelling) + ": goodbye.";
    first_key_ = first_key;  // --idle 0 turns both off
  }
}

// The order matters: when several limits have passed, Over reports the first in this list, so
// "time up" goes before "idle".
std::array<Session::Limit, 5> Session::Limits(const KeyTimes& keys) const {
  static const std::string no_key = "No key for " + MinutesOf(kFirstKey) + ": goodbye.";
  static const std::string no_choice =
      "No application chosen in " + MinutesOf(kChoosing) + ": goodbye.";
  static const std::string no_finish =
      "No application finished in " + MinutesOf(kApplying) + ": goodbye.";
  const Clock::duration idle = idle_.value_or(Clock::duration{});
  return {{
      {"Your time is up.", "time up", time_up_},
      {idle_goodbye_, "idle", After(keys.last_key, idle, idle_.has_value())},
      {no_key, "no key", After(keys.waiting_for_first, kFirstKey, first_key_)},
      {no_choice, "no choice", After(keys.choosing_since, kChoosing, first_key_)},
      {no_finish, "no finish", After(keys.applying_since, kApplying, first_key_)},
  }};
}

std::optional<Clock::time_point> Session::Deadline(const KeyTimes& keys) const {
  std::optional<Clock::time_point> soonest;
  for (const Limit& limit : Limits(keys)) {
    if (limit.due && (!soonest || *limit.due < *soonest)) soonest = limit.due;
  }
  return soonest;
}

std::optional<Goodbye> Session::Over(Clock::time_point now, const KeyTimes& keys) const {
  for (const Limit& limit : Limits(keys)) {
    // A limit counts as passed at its very instant, so a wait that ends exactly at Deadline finds
    // it over instead of waiting again for nothing.
    if (limit.due && now >= *limit.due) return Goodbye{std::string(limit.words), limit.cause};
  }
  return std::nullopt;
}

}  // namespace zoq
