#include "line/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <system_error>

namespace zoq {

namespace {

// Signal handlers only note that the signal came; the console acts on it when it next looks.
std::atomic<int> g_interrupts{0};
std::atomic<int> g_terminates{0};
std::atomic<int> g_hangups{0};
std::atomic<int> g_repaints{0};
std::atomic<int> g_stops{0};

extern "C" void NoteSignal(int signal_number) {
  switch (signal_number) {
    case SIGINT: g_interrupts.fetch_add(1); break;
    case SIGHUP: g_hangups.fetch_add(1); break;
    case SIGWINCH: g_repaints.fetch_add(1); break;
    case SIGTSTP: g_stops.fetch_add(1); break;
    default: g_terminates.fetch_add(1); break;  // SIGTERM and the other requests to stop
  }
}

// What a crash handler needs, set before any crash can happen; only read there.
int g_restore_fd = -1;
int g_terminal_fd = -1;
termios g_saved_termios{};
char g_restore_bytes[64];
std::atomic<std::size_t> g_restore_length{0};

// Writes what fits within a quarter of a second: a line that does not drain must not hold
// up an ending.
void WriteBriefly(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    pollfd pfd{fd, POLLOUT, 0};
    if (poll(&pfd, 1, 250) <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
    ssize_t sent = write(fd, bytes, length);
    if (sent <= 0) return;
    bytes += sent;
    length -= static_cast<std::size_t>(sent);
  }
}

void RestoreTerminal() {
  if (g_restore_length > 0) WriteBriefly(g_restore_fd, g_restore_bytes, g_restore_length);
  if (g_terminal_fd >= 0) tcsetattr(g_terminal_fd, TCSANOW, &g_saved_termios);
}

// A crash: give the terminal back, then die of the same signal, core dump and all.
extern "C" void RestoreAndDie(int signal_number) {
  RestoreTerminal();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

enum class Handling { kNote, kIgnore, kCrash };
struct TakenSignal {
  int number;
  Handling handling;
};
// Noted: the ends, job control and resizes. Ignored: a closed socket must give EPIPE, not
// kill, and a file-size limit must give EFBIG, which the file code reports as a full disk.
constexpr std::array<TakenSignal, 16> kSignals = {{
    {SIGINT, Handling::kNote},
    {SIGTERM, Handling::kNote},
    {SIGHUP, Handling::kNote},
    {SIGQUIT, Handling::kNote},
    {SIGUSR1, Handling::kNote},
    {SIGUSR2, Handling::kNote},
    {SIGALRM, Handling::kNote},
    {SIGWINCH, Handling::kNote},
    {SIGTSTP, Handling::kNote},
    {SIGPIPE, Handling::kIgnore},
    {SIGXFSZ, Handling::kIgnore},
    {SIGSEGV, Handling::kCrash},
    {SIGBUS, Handling::kCrash},
    {SIGABRT, Handling::kCrash},
    {SIGFPE, Handling::kCrash},
    {SIGILL, Handling::kCrash},
}};

bool Take(std::atomic<int>& counter) { return counter.exchange(0) > 0; }

bool AnEndPends() {
  return g_hangups.load() > 0 || g_terminates.load() > 0 || g_interrupts.load() > 0;
}

}  // namespace

Terminal::Terminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  g_interrupts = g_terminates = g_hangups = g_repaints = g_stops = 0;
  sigemptyset(&taken_);
  for (const TakenSignal& s : kSignals)
    if (s.handling == Handling::kNote) sigaddset(&taken_, s.number);
  // Blocked except while waiting, so that a signal can never slip in between a check of the
  // flags and a wait that would then not notice it; blocked first, so that none can catch
  // the terminal raw before its handler is there.
  sigprocmask(SIG_BLOCK, &taken_, &saved_mask_);
  wait_mask_ = saved_mask_;
  for (const TakenSignal& s : kSignals) sigdelset(&wait_mask_, s.number);

  if (isatty(in_fd_)) {
    auto refuse = [this](const char* what) {
      const int error = errno;
      sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
      throw std::system_error(error, std::generic_category(), what);
    };
    if (tcgetattr(in_fd_, &saved_termios_) != 0) refuse("cannot read the terminal's mode");
    raw_termios_ = saved_termios_;
    cfmakeraw(&raw_termios_);  // no echo, no line editing, no signals from keys, no output changes
    raw_termios_.c_cc[VMIN] = 1;
    raw_termios_.c_cc[VTIME] = 0;
    if (tcsetattr(in_fd_, TCSANOW, &raw_termios_) != 0) refuse("cannot set the terminal's mode");
    raw_ = true;
    g_saved_termios = saved_termios_;
    g_terminal_fd = in_fd_;
  }
  g_restore_fd = out_fd_;
  out_flags_ = fcntl(out_fd_, F_GETFL);
  if (out_flags_ < 0) out_flags_ = O_NONBLOCK;  // not a descriptor: never change its flags

  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a signal must cut a wait or a stuck write short
    switch (kSignals[i].handling) {
      case Handling::kNote: action.sa_handler = NoteSignal; break;
      case Handling::kIgnore: action.sa_handler = SIG_IGN; break;
      case Handling::kCrash:
        action.sa_handler = RestoreAndDie;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        break;
    }
    sigaction(kSignals[i].number, &action, &saved_actions_[i]);
  }
}

Terminal::~Terminal() {
  Drain(std::chrono::milliseconds(250));  // the last words, before the modes change back
  if (raw_) tcsetattr(in_fd_, TCSANOW, &saved_termios_);
  g_terminal_fd = -1;
  g_restore_length = 0;
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i].number, &saved_actions_[i], nullptr);
  // The noted signals stay blocked: one that comes now, such as the kernel's SIGHUP to a
  // session whose terminal has gone, must not replace the exit status the program chose.
  sigset_t mask = saved_mask_;
  for (const TakenSignal& s : kSignals)
    if (s.handling == Handling::kNote) sigaddset(&mask, s.number);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

void Terminal::SetRestoreBytes(std::string_view bytes) {
  g_restore_length = 0;  // a crash meanwhile sends nothing rather than half
  const std::size_t length = std::min(bytes.size(), sizeof g_restore_bytes - 1);
  std::memcpy(g_restore_bytes, bytes.data(), length);
  g_restore_length = length;
}

// Signals that came while they were blocked (a busy line keeps the waits from sleeping, and
// only a sleeping wait lets them through), taken now so that no stream of input can shut
// them out.
void Terminal::NoteBlockedSignals() {
  const timespec now{0, 0};
  for (int s; (s = sigtimedwait(&taken_, nullptr, &now)) > 0;) NoteSignal(s);
}

std::optional<LinkEvent> Terminal::Pending() {
  if (Take(g_hangups)) return LinkEvent::kHangUp;
  if (Take(g_terminates)) return LinkEvent::kTerminate;
  if (Take(g_interrupts)) return LinkEvent::kInterrupt;
  if (Take(g_stops)) Suspend();
  if (Take(g_repaints)) return LinkEvent::kRepaint;
  return std::nullopt;
}

// Job control: the terminal given back, stopped, taken again when continued and repainted.
void Terminal::Suspend() {
  Drain(std::chrono::milliseconds(250));  // no mode change in the middle of a sequence
  RestoreTerminal();
  kill(getpid(), SIGSTOP);
  if (raw_) tcsetattr(in_fd_, TCSANOW, &raw_termios_);
  g_repaints.fetch_add(1);
}

LinkEvent Terminal::Wait(std::optional<Clock::time_point> deadline, std::size_t room,
                         std::string& input) {
  for (;;) {
    NoteBlockedSignals();  // once a read, not once a key: the cost stays with the bytes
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
    // The output is watched too: a reader that has gone is a hang-up, even while the input
    // stays open and quiet, and what waits to be sent goes as the line takes it. With no
    // room, or too much unsent, the input is left where it is.
    const bool reading = room > 0 && Unsent() <= kMostUnsent;
    const bool writing = Unsent() > 0;
    const short want_in = reading ? POLLIN : 0;
    const short want_out = writing ? POLLOUT : 0;
    const bool one_fd = out_fd_ == in_fd_;
    pollfd fds[2] = {{in_fd_, static_cast<short>(want_in | (one_fd ? want_out : 0)), 0},
                     {out_fd_, want_out, 0}};
    const nfds_t count = one_fd ? 1 : 2;
    int ready = ppoll(fds, count, timeout_ptr, &wait_mask_);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return LinkEvent::kHangUp;
    }
    if (ready == 0) return LinkEvent::kTimeout;
    const short gone = POLLERR | POLLHUP | POLLNVAL;
    const pollfd& out = fds[one_fd ? 0 : 1];
    if ((!one_fd && (fds[1].revents & gone)) || (!reading && (fds[0].revents & gone)) ||
        (fds[0].revents & POLLNVAL)) {
      return LinkEvent::kHangUp;
    }
    if (writing && (out.revents & POLLOUT)) {
      if (!WriteWhatFits()) return LinkEvent::kHangUp;
      if (Unsent() == 0) {
        given_up_ = false;  // caught up: a later end may wait on it again
        return LinkEvent::kDrained;
      }
    }
    if (!reading || !(fds[0].revents & (POLLIN | gone))) continue;
    char buffer[4096];
    ssize_t got = read(in_fd_, buffer, std::min(room, sizeof buffer));
    if (got > 0) {
      input.append(buffer, static_cast<std::size_t>(got));
      return LinkEvent::kInput;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return LinkEvent::kHangUp;  // end of input, or the line failed (EIO after a hang-up)
  }
}

bool Terminal::Send(std::string_view bytes) {
  // What the line has taken goes once it is as much as what is left: a reader who takes a
  // little at a time, and never all, costs no more than the unsent bytes themselves.
  if (unsent_from_ > 0 && unsent_from_ >= Unsent()) {
    unsent_.erase(0, unsent_from_);
    unsent_from_ = 0;
  }
  unsent_ += bytes;
  return WriteWhatFits();
}

// Writes what the line takes now without waiting, the descriptor made non-blocking for the
// write alone (it is shared with whoever started the program); false when the line is gone.
bool Terminal::WriteWhatFits() {
  const bool blocking = (out_flags_ & O_NONBLOCK) == 0;
  while (Unsent() > 0) {
    if (blocking) fcntl(out_fd_, F_SETFL, out_flags_ | O_NONBLOCK);
    ssize_t sent = write(out_fd_, unsent_.data() + unsent_from_, Unsent());
    const int error = errno;
    if (blocking) fcntl(out_fd_, F_SETFL, out_flags_);
    if (sent > 0) {
      unsent_from_ += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && error == EINTR) continue;
    if (sent < 0 && (error == EAGAIN || error == EWOULDBLOCK)) break;
    return false;
  }
  if (unsent_from_ == unsent_.size()) {
    unsent_.clear();
    unsent_from_ = 0;
  }
  return true;
}

bool Terminal::Drain(Clock::duration patience) {
  if (Unsent() == 0) return true;
  if (given_up_) return false;
  const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(patience);
  while (Unsent() > 0) {
    pollfd pfd{out_fd_, POLLOUT, 0};
    timespec brief{static_cast<time_t>(wait.count() / 1'000'000'000),
                   static_cast<long>(wait.count() % 1'000'000'000)};
    int ready = ppoll(&pfd, 1, &brief, &wait_mask_);
    if (ready < 0 && errno == EINTR) {
      if (AnEndPends()) return false;
      continue;
    }
    if (ready <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      given_up_ = true;
      return false;
    }
    if (!WriteWhatFits()) return false;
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
