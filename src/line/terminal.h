// The real line: standard input and output, a terminal or a pipe or socket from BBS software.
// One owner for everything the program changes about them; the destructor undoes it all.
#pragma once

#include <signal.h>
#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

#include "line/link.h"

namespace zoq {

struct WindowSize {
  int columns;
  int rows;
};

class Terminal final : public Link {
 public:
  // Puts a terminal on `in_fd` into raw mode and takes the signals that end, stop or disturb
  // the program. Throws std::system_error, having changed nothing, when a terminal refuses
  // raw mode.
  Terminal(int in_fd, int out_fd);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // At most 63 bytes.
  void SetRestoreBytes(std::string_view bytes) override;

  LinkEvent Wait(std::optional<Clock::time_point> deadline, std::size_t room,
                 std::string& input) override;
  std::optional<LinkEvent> Pending() override;
  bool Send(std::string_view bytes) override;
  std::size_t Unsent() const override { return unsent_.size() - unsent_from_; }
  // A line that once took nothing for a whole `patience` is not waited on again until it has
  // taken all it was sent: the waits of an end on a stuck line share one patience.
  bool Drain(Clock::duration patience) override;
  Clock::time_point Now() override { return Clock::now(); }

  // The window's size when the output is a terminal that knows it.
  std::optional<WindowSize> Size() const;

 private:
  void NoteBlockedSignals();
  void Suspend();
  bool WriteWhatFits();

  // Past this much unsent (the replies to a caller who sends and never reads), input is
  // left in the line until the output drains.
  static constexpr std::size_t kMostUnsent = 64 * 1024;

  int in_fd_;
  int out_fd_;
  int out_flags_ = 0;  // the output's file status flags as the program found them
  bool raw_ = false;
  std::string unsent_;  // from unsent_from_ on: what the line has not taken yet
  std::size_t unsent_from_ = 0;
  bool given_up_ = false;  // a Drain found the line taking nothing, and it has not caught up
  termios saved_termios_{};
  termios raw_termios_{};
  sigset_t saved_mask_{};
  sigset_t taken_{};      // the signals this object notes
  sigset_t wait_mask_{};  // the mask while waiting: those signals let through
  struct sigaction saved_actions_[16]{};
};

}  // namespace zoq
