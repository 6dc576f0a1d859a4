// The rules of one caller's session: how long he may sit without a key, how long the BBS gave
// him, what he is told when either runs out, and where his applications are kept besides.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "applications/inbox.h"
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

  // Where the sysop's lines go (none: nowhere).
  using Log = std::function<void(const std::string& line)>;

  // `idle`: none, or 0, is no limit; `time_up`: when the BBS's time for the caller runs out;
  // `first_key`: the first-key and the menu's limits too (a door's, where idle is on);
  // `caller`: the address the log names.
  Session(std::optional<Minutes> idle, std::optional<Clock::time_point> time_up,
          std::optional<Inbox> inbox, bool first_key = false, std::string caller = "local",
          Log log = nullptr);

  std::optional<Clock::time_point> Deadline(const KeyTimes& keys) const override;
  std::optional<Goodbye> Over(Clock::time_point now, const KeyTimes& keys) const override;
  // One log line: who the caller was and how the session ended.
  void Ended(const ProgramEnd& end) const override;

  const std::optional<Inbox>& inbox() const { return inbox_; }

 private:
  std::optional<Clock::duration> idle_;
  std::string idle_goodbye_;  // "No key for 10 minutes: goodbye."
  bool first_key_ = false;
  std::optional<Clock::time_point> time_up_;
  std::optional<Inbox> inbox_;
  std::string caller_;
  Log log_;
};

}  // namespace zoq
