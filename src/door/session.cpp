#include "door/session.h"

#include <chrono>

namespace zoq {

Session::Session(std::optional<Minutes> idle, std::optional<Clock::time_point> time_up,
                 std::optional<Inbox> inbox)
    : time_up_(time_up), inbox_(std::move(inbox)) {
  if (idle && idle->value > 0) {
    idle_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::ratio<60>>(idle->value));
    idle_goodbye_ = "No key for " + idle->spelling + " minutes: goodbye.";
  }
}

std::optional<Clock::time_point> Session::Deadline(Clock::time_point last_key) const {
  std::optional<Clock::time_point> soonest = time_up_;
  if (idle_ && (!soonest || last_key + *idle_ < *soonest)) soonest = last_key + *idle_;
  return soonest;
}

std::optional<std::string> Session::Over(Clock::time_point now, Clock::time_point last_key) const {
  if (time_up_ && now >= *time_up_) return "Your time is up.";
  if (idle_ && now - last_key >= *idle_) return idle_goodbye_;
  return std::nullopt;
}

}  // namespace zoq
