#include "door/session.h"

#include <chrono>

namespace zoq {

Session::Session(std::optional<Minutes> idle, std::optional<Clock::time_point> time_up,
                 std::optional<Inbox> inbox, bool first_key)
    : time_up_(time_up), inbox_(std::move(inbox)) {
  if (idle && idle->value > 0) {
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
  if (idle_) sooner(keys.last_key + *idle_);
  if (first_key_ && keys.waiting_for_first) sooner(*keys.waiting_for_first + kFirstKey);
  return soonest;
}

std::optional<std::string> Session::Over(Clock::time_point now, const KeyTimes& keys) const {
  if (time_up_ && now >= *time_up_) return "Your time is up.";
  if (idle_ && now - keys.last_key >= *idle_) return idle_goodbye_;
  if (first_key_ && keys.waiting_for_first && now - *keys.waiting_for_first >= kFirstKey) {
    return "No key for 1 minute: goodbye.";
  }
  return std::nullopt;
}

}  // namespace zoq
