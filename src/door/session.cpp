#include "door/session.h"

#include <chrono>
#include <cstdio>

namespace zoq {

Session::Session(std::optional<Minutes> idle, std::optional<Clock::time_point> time_up,
                 std::optional<Inbox> inbox, bool first_key, std::string caller, Log log)
    : time_up_(time_up),
      inbox_(std::move(inbox)),
      caller_(std::move(caller)),
      log_(std::move(log)) {
  if (inbox_ && log_) {
    inbox_->kept = [caller = caller_, log = log_](std::string_view suffix, std::string_view name) {
      const std::string_view handle = name.substr(0, name.rfind('_'));
      log("application kept: kind " + std::string(suffix) + ", handle " + std::string(handle) +
          ", inbox file " + std::string(name) + ", caller " + caller);
    };
    inbox_->failed = [caller = caller_, log = log_](std::string_view suffix, int error) {
      char number[16];
      std::snprintf(number, sizeof number, "%03d", error);
      log("application not kept in the inbox: kind " + std::string(suffix) +
          ", run-time error " + number + ", caller " + caller);
    };
  }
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
  if (first_key_ && keys.choosing_since) sooner(*keys.choosing_since + kChoosing);
  return soonest;
}

std::optional<Goodbye> Session::Over(Clock::time_point now, const KeyTimes& keys) const {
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

void Session::Ended(const ProgramEnd& end) const {
  if (!log_) return;
  std::string how;
  switch (end.cause) {
    case EndCause::kQuit: how = "quit"; break;
    case EndCause::kBreak: how = "ctrl-c"; break;
    case EndCause::kHangUp: how = "hang-up"; break;
    case EndCause::kSignal: how = "signal"; break;
    case EndCause::kLimit: how = end.limit.empty() ? "limit" : std::string(end.limit); break;
    case EndCause::kRefused: how = "refused"; break;
    case EndCause::kRunTimeError: {
      char number[16];
      std::snprintf(number, sizeof number, "%03d", end.status);
      how = std::string("run-time error ") + number;
      break;
    }
  }
  log_("session from " + caller_ + " ended: " + how + " (status " + std::to_string(end.status) +
       ")");
}

}  // namespace zoq
