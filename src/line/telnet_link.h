// A line that speaks telnet, over the line below it: the caller's data in, the program's
// bytes out with FFh doubled, negotiation answered on the way.
#pragma once

#include <string>

#include "line/link.h"
#include "line/telnet.h"

namespace zoq {

class TelnetLink final : public Link {
 public:
  explicit TelnetLink(Link& line) : line_(line) {}

  // Sends the program's offers and waits until they are answered, at most until
  // `deadline`; data that arrives meanwhile (up to the input bound) waits for the first read.
  // The event that ended it early, if one did.
  std::optional<LinkEvent> Negotiate(Clock::time_point deadline);

  LinkEvent Wait(std::optional<Clock::time_point> deadline, std::size_t room,
                 std::string& input) override;
  std::optional<LinkEvent> Pending() override { return line_.Pending(); }
  bool Send(std::string_view bytes) override { return line_.Send(TelnetFilter::Escape(bytes)); }
  std::size_t Unsent() const override { return line_.Unsent(); }
  bool Drain(Clock::duration patience) override { return line_.Drain(patience); }
  void SetRestoreBytes(std::string_view bytes) override { line_.SetRestoreBytes(bytes); }
  Clock::time_point Now() override { return line_.Now(); }

  const TelnetFilter& filter() const { return filter_; }

 private:
  bool Take(std::string_view raw);

  Link& line_;
  TelnetFilter filter_;
  std::string held_;  // the caller's data not yet given to a read
};

}  // namespace zoq
