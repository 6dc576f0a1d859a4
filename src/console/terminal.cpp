#include "console/terminal.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <system_error>

namespace zoq {

namespace {

// Signal handlers only note that the signal came; the console acts on it when it next looks.
std::atomic<int> g_interrupts{0};
std::atomic<int> g_terminates{0};
std::atomic<int> g_hangups{0};
std::atomic<int> g_resizes{0};

extern "C" void NoteSignal(int signal_number) {
  switch (signal_number) {
    case SIGINT: g_interrupts.fetch_add(1); break;
    case SIGTERM: g_terminates.fetch_add(1); break;
    case SIGHUP: g_hangups.fetch_add(1); break;
    case SIGWINCH: g_resizes.fetch_add(1); break;
    default: break;
  }
}

// The signals taken, then the two that are ignored: a closed socket must give EPIPE, not
// kill, and a file-size limit must give EFBIG, which the file code reports as a full disk.
constexpr std::array<int, 6> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE, SIGXFSZ};
constexpr int kTakenSignals = 4;

bool Take(std::atomic<int>& counter) { return counter.exchange(0) > 0; }

}  // namespace

Terminal::Terminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  g_interrupts = g_terminates = g_hangups = g_resizes = 0;
  sigemptyset(&taken_);
  for (int i = 0; i < kTakenSignals; ++i) sigaddset(&taken_, kSignals[i]);
  // Blocked except while waiting, so that a signal can never slip in between a check of the
  // flags and a wait that would then not notice it; blocked first, so that none can catch
  // the terminal raw before its handler is there.
  sigprocmask(SIG_BLOCK, &taken_, &saved_mask_);
  wait_mask_ = saved_mask_;
  for (int i = 0; i < kTakenSignals; ++i) sigdelset(&wait_mask_, kSignals[i]);

  if (isatty(in_fd_)) {
    auto refuse = [this](const char* what) {
      const int error = errno;
      sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
      throw std::system_error(error, std::generic_category(), what);
    };
    if (tcgetattr(in_fd_, &saved_termios_) != 0) refuse("cannot read the terminal's mode");
    termios raw = saved_termios_;
    cfmakeraw(&raw);  // no echo, no line editing, no signals from keys, no output changes
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(in_fd_, TCSANOW, &raw) != 0) refuse("cannot set the terminal's mode");
    raw_ = true;
  }

  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = static_cast<int>(i) < kTakenSignals ? NoteSignal : SIG_IGN;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a signal must cut a wait or a stuck write short
    sigaction(kSignals[i], &action, &saved_actions_[i]);
  }
}

Terminal::~Terminal() {
  if (raw_) tcsetattr(in_fd_, TCSANOW, &saved_termios_);
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &saved_actions_[i], nullptr);
  sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
}

std::optional<LinkEvent> Terminal::Pending() {
  if (Take(g_hangups)) {
    ending_ = true;
    return LinkEvent::kHangUp;
  }
  if (Take(g_terminates)) {
    ending_ = true;
    return LinkEvent::kTerminate;
  }
  if (Take(g_interrupts)) return LinkEvent::kInterrupt;
  if (Take(g_resizes)) return LinkEvent::kResize;
  return std::nullopt;
}

LinkEvent Terminal::Wait(std::optional<Clock::time_point> deadline, std::string& input) {
  for (;;) {
    if (auto event = Pending()) return *event;
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Now());
      if (left.count() <= 0) return LinkEvent::kTimeout;
      timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
      timeout_ptr = &timeout;
    }
    pollfd pfd{in_fd_, POLLIN, 0};
    int ready = ppoll(&pfd, 1, timeout_ptr, &wait_mask_);
    if (ready < 0) {
      if (errno == EINTR) continue;
      ending_ = true;
      return LinkEvent::kHangUp;
    }
    if (ready == 0) return LinkEvent::kTimeout;
    char buffer[4096];
    ssize_t got = read(in_fd_, buffer, sizeof buffer);
    if (got > 0) {
      input.append(buffer, static_cast<std::size_t>(got));
      return LinkEvent::kInput;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    ending_ = true;  // end of input, or the line failed (EIO after a hang-up): both are gone
    return LinkEvent::kHangUp;
  }
}

bool Terminal::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // Wait for room with our signals let through, so a stuck line can still be ended; once
    // the program is ending, wait only briefly.
    pollfd pfd{out_fd_, POLLOUT, 0};
    timespec brief{0, 250'000'000};
    int ready = ppoll(&pfd, 1, ending_ ? &brief : nullptr, &wait_mask_);
    if (ready < 0 && errno == EINTR) {
      if (g_hangups.load() > 0 || g_terminates.load() > 0) return false;
      continue;
    }
    if (ready <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    sigprocmask(SIG_SETMASK, &wait_mask_, nullptr);
    ssize_t sent = write(out_fd_, bytes.data(), bytes.size());
    int error = errno;
    sigprocmask(SIG_BLOCK, &taken_, nullptr);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && (error == EINTR || error == EAGAIN)) {
      if (g_hangups.load() > 0 || g_terminates.load() > 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

std::optional<WindowSize> Terminal::Size() const {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return std::nullopt;
  }
  return WindowSize{size.ws_col, size.ws_row};
}

}  // namespace zoq
