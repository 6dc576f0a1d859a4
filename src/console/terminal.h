// The real line: standard input and output, a terminal or a pipe or socket from BBS software.
// One owner for everything the program changes about them; the destructor undoes it all.
#pragma once

#include <signal.h>
#include <termios.h>

#include <optional>

#include "console/link.h"

namespace zoq {

struct WindowSize {
  int columns;
  int rows;
};

class Terminal final : public Link {
 public:
  // Puts a terminal on `in_fd` into raw mode and takes SIGINT, SIGTERM, SIGHUP and SIGWINCH.
  // Throws std::system_error, having changed nothing, when a terminal refuses raw mode.
  Terminal(int in_fd, int out_fd);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  LinkEvent Wait(std::optional<Clock::time_point> deadline, std::string& input) override;
  std::optional<LinkEvent> Pending() override;
  bool Send(std::string_view bytes) override;
  Clock::time_point Now() override { return Clock::now(); }

  // The window's size when the output is a terminal that knows it.
  std::optional<WindowSize> Size() const;

 private:
  int in_fd_;
  int out_fd_;
  bool raw_ = false;
  bool ending_ = false;
  termios saved_termios_{};
  sigset_t saved_mask_{};
  sigset_t taken_{};      // the signals this object handles
  sigset_t wait_mask_{};  // the mask while waiting: those signals let through
  struct sigaction saved_actions_[6]{};
};

}  // namespace zoq
