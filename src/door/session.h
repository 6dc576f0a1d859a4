// The limits of one caller's session: how long he may sit without a key or at the menu, how
// long the BBS gave him, and what he is told when one runs out. The inbox and the sysop's log
// are apart from them.
#pragma once

#include <array>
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
  // How long a door's caller may take over one application, from choosing it until he is
  // back at the menu: the longest form read and answered slowly (half a minute an answer)
  // takes a quarter of an hour; a bot that sends a key now and then, to hold a slot, pays.
  static constexpr auto kApplying = std::chrono::minutes(30);
  // How long a door's last words stay on the caller's screen, unless he presses a key: the
  // BBS redraws its own screen the moment the door has ended.
  static constexpr auto kDoorLastWords = std::chrono::seconds(2);

  // `idle`: none, or 0, is no limit; `time_up`: when the BBS's time for the caller runs out;
  // `first_key`: the first-key and the menu's limits too (a door's, where idle is on);
  // `last_words`: how long the words of an end stay before the line is given back.
  Session(std::optional<Minutes> idle, std::optional<Clock::time_point> time_up,
          bool first_key = false, Clock::duration last_words = {});

  std::optional<Clock::time_point> Deadline(const KeyTimes& keys) const override;
  std::optional<Goodbye> Over(Clock::time_point now, const KeyTimes& keys) const override;
  Clock::duration LastWords() const override { return last_words_; }

 private:
  // A limit: what the caller is told, its name in the log, and when it falls due (none: not
  // now, or not in this session).
  struct Limit {
    std::string_view words;
    std::string_view cause;
    std::optional<Clock::time_point> due;
  };
  // Every limit, in the order they are told when two fall due at once.
  std::array<Limit, 5> Limits(const KeyTimes& keys) const;

  std::optional<Clock::duration> idle_;
  std::string idle_goodbye_;  // "No key for 10 minutes: goodbye."
  bool first_key_ = false;
  std::optional<Clock::time_point> time_up_;
  Clock::duration last_words_;
};

// "1 minute", "2 minutes", "0.5 minutes": a number of minutes as a caller reads it.
std::string MinutesInWords(std::string_view spelling);

}  // namespace zoq
