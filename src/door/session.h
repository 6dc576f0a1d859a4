// The limits of one caller's session: how long he may sit without a key or at the menu, how
// long the BBS gave him, and what he is told when one runs out. The inbox and the sysop's log
// are apart from them.
#pragma once

#include <optional>
#include <string>

#include "console/session_limits.h"

namespace zoq {

// Minutes as the sysop wrote them, so that the goodbye says them his way ("0.5", "10").
struct Minutes {
  double value;
  std::string spelling;
};

class Session final : public SessionLimits {
 public:
  // A door's idle limit when the sysop gives none.
  static inline const Minutes kDoorIdle{10, "10"};

  // How long a door's line may give no key at all once the title is finished: a caller who
  // is there presses one; a bot that only connects does not.
  static constexpr auto kFirstKey = std::chrono::seconds(60);
  // How long a door's caller may stay at the menu, keys or not, without choosing an
  // application: long enough to read five rows, too short for a bot to hold a slot.
  static constexpr auto kChoosing = std::chrono::minutes(2);

  // `idle`: none, or 0, is no limit; `time_up`: when the BBS's time for the caller runs out;
  // `first_key`: the first-key and the menu's limits too (a door's, where idle is on).
  Session(std::optional<Minutes> idle, std::optional<Clock::time_point> time_up,
          bool first_key = false);

  std::optional<Clock::time_point> Deadline(const KeyTimes& keys) const override;
  std::optional<Goodbye> Over(Clock::time_point now, const KeyTimes& keys) const override;

 private:
  std::optional<Clock::duration> idle_;
  std::string idle_goodbye_;  // "No key for 10 minutes: goodbye."
  bool first_key_ = false;
  std::optional<Clock::time_point> time_up_;
};

}  // namespace zoq
