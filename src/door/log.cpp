#include "door/log.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zoq {

namespace {

// An IPv4 or IPv6 address as text, or empty where `text` is no address at all.
std::string AddressOnly(const std::string& text) {
  unsigned char binary[sizeof(in6_addr)];
  if (inet_pton(AF_INET, text.c_str(), binary) == 1 ||
      inet_pton(AF_INET6, text.c_str(), binary) == 1) {
    return text;
  }
  return "";
}

// An IPv6 caller's /64 ("2001:db8::/64"), or empty for any other caller: a machine is given a
// whole /64, so fail2ban counts and bans an IPv6 caller by it. An IPv4 address seen through
// an IPv6 socket (::ffff:a.b.c.d) is an IPv4 caller.
std::string NetworkOf(const std::string& caller) {
  in6_addr address{};
  if (inet_pton(AF_INET6, caller.c_str(), &address) != 1 || IN6_IS_ADDR_V4MAPPED(&address)) {
    return "";
  }
  std::memset(address.s6_addr + 8, 0, 8);
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, &address, text, sizeof text);
  return std::string(text) + "/64";
}

constexpr int kDaemonInfo = (3 << 3) | 6;  // facility daemon, priority info
// How long a line may wait for room in the log's queue before it is dropped.
constexpr long kLogPatienceNs = 100'000'000;

// The system log's socket, connected once; -1 where there is none.
int LogSocket() {
  static const int fd = [] {
    const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(s);
      return -1;
    }
    return s;
  }();
  return fd;
}

long NanosecondsUntil(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (deadline.tv_sec - now.tv_sec) * 1'000'000'000L + (deadline.tv_nsec - now.tv_nsec);
}

}  // namespace

// syslog(3) would block in its send once the log's queue is full (a stalled journald or
// rsyslog), with the program's end signals shut out: the line goes by a socket of the
// program's own instead, in syslog's own format, waits a moment for room with every signal
// acting, and is then dropped. A session's end never waits on the log.
void LogLine(const std::string& line) {
  const int fd = LogSocket();
  if (fd < 0) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  const std::string datagram = "<" + std::to_string(kDaemonInfo) + ">" + stamp +
                               " zoq-appgen[" + std::to_string(getpid()) + "]: " + line;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += kLogPatienceNs;
  deadline.tv_sec += deadline.tv_nsec / 1'000'000'000L;
  deadline.tv_nsec %= 1'000'000'000L;
  sigset_t every_signal;
  sigemptyset(&every_signal);
  for (;;) {
    if (send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL) >= 0) return;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS && errno != EINTR) return;
    const long left = NanosecondsUntil(deadline);
    if (left <= 0) return;
    const timespec wait{left / 1'000'000'000L, left % 1'000'000'000L};
    pollfd room{fd, POLLOUT, 0};
    ppoll(&room, 1, &wait, &every_signal);
  }
}

namespace {

std::string ErrorNumber(int error) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", error);
  return number;
}

}  // namespace

SysopLog::SysopLog(std::string caller, Line line)
    : caller_(std::move(caller)), line_(std::move(line)) {
  if (const std::string network = NetworkOf(caller_); !network.empty()) {
    network_ = ", network " + network;
  }
  kept = [this](std::string_view suffix, std::string_view handle, std::string_view name) {
    Kept(suffix, handle, name);
  };
  not_kept = [this](std::string_view suffix, int error) { NotKept(suffix, error); };
  ended = [this](const ProgramEnd& end) { Ended(end); };
  decision_shown = [this](std::string_view suffix, std::string_view handle, std::string_view name,
                          bool accepted) { DecisionShown(suffix, handle, name, accepted); };
}

void SysopLog::Kept(std::string_view suffix, std::string_view handle,
                    std::string_view name) const {
  line_("application kept: kind " + std::string(suffix) + ", handle " + std::string(handle) +
        ", inbox file " + std::string(name) + ", caller " + caller_ + network_);
}

void SysopLog::NotKept(std::string_view suffix, int error) const {
  line_("application not kept in the inbox: kind " + std::string(suffix) +
        ", run-time error " + ErrorNumber(error) + ", caller " + caller_ + network_);
}

void SysopLog::DecisionShown(std::string_view suffix, std::string_view handle,
                             std::string_view name, bool accepted) const {
  line_("decision shown: kind " + std::string(suffix) + ", handle " + std::string(handle) +
        ", inbox file " + std::string(name) + ", " + (accepted ? "accepted" : "rejected") +
        ", caller " + caller_ + network_);
}

void SysopLog::Ended(const ProgramEnd& end) const {
  std::string how;
  switch (end.cause) {
    case EndCause::kQuit: how = "quit"; break;
    case EndCause::kBreak: how = "ctrl-c"; break;
    case EndCause::kHangUp: how = "hang-up"; break;
    case EndCause::kSignal: how = "signal"; break;
    case EndCause::kLimit: how = end.limit.empty() ? "limit" : std::string(end.limit); break;
    case EndCause::kRefused: how = "refused"; break;
    case EndCause::kRunTimeError: how = "run-time error " + ErrorNumber(end.status); break;
  }
  line_("session from " + caller_ + " ended: " + how + " (status " +
        std::to_string(end.status) + ")" + network_);
}

namespace {

std::string PeerAddress(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  char text[INET6_ADDRSTRLEN] = {};
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
    if (peer.ss_family == AF_INET &&
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text)) {
      return text;
    }
    if (peer.ss_family == AF_INET6 &&
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text,
                  sizeof text)) {
      return text;
    }
  }
  return "local";
}

bool OnUnixSocket(int fd) {
  sockaddr_storage own{};
  socklen_t length = sizeof own;
  return fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) == 0 &&
         own.ss_family == AF_UNIX;
}

}  // namespace

std::string CallerAddress(int fd, std::string_view forwarded_for) {
  std::string address;
  if (const char* named = std::getenv("REMOTE_ADDR")) {
    address = AddressOnly(named);
    if (address.empty()) address = "unknown";
  } else {
    address = PeerAddress(fd);
  }
  // Behind the web server on this machine, on the Unix socket only it may open, the caller is
  // the address it appended last to X-Forwarded-For; the ones before it are the caller's own
  // word. Over TCP, even from this machine, the header is anyone's: any local account could
  // name another address to be banned.
  if (OnUnixSocket(fd) && !forwarded_for.empty()) {
    std::string last(forwarded_for.substr(
        forwarded_for.rfind(',') == std::string_view::npos ? 0 : forwarded_for.rfind(',') + 1));
    last.erase(0, last.find_first_not_of(' '));
    if (!AddressOnly(last).empty()) return AddressOnly(last);
  }
  return address;
}

}  // namespace zoq
