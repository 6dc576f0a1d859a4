// What the sysop hears: the program's syslog lines, taken from a datagram socket of the test's
// own bound over /dev/log in a mount namespace of the program's own (these machines have no
// /dev/log, and parallel runs must never share one), and fail2ban's filter run on them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/app_run.h"
#include "support/pty_session.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;
using namespace std::chrono_literals;

// Runs "$@" with /dev/log being the socket $1: a /dev of its own, with the few devices a
// program may open brought over.
constexpr const char* kWithOwnLog = R"(
log=$1; shift
keep=$(mktemp -d)
mount --bind /dev "$keep"
mount -t tmpfs -o mode=755 tmpfs /dev
for device in null zero full random urandom tty ptmx; do
  touch "/dev/$device" && mount --bind "$keep/$device" "/dev/$device"
done
mkdir /dev/pts && mount --bind "$keep/pts" /dev/pts
touch /dev/log && mount --bind "$log" /dev/log
exec "$@"
)";

class SysopLog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare(1)";
    // A chroot whose root is no mount point, or a container without the right, has none.
    if (std::system("/usr/bin/unshare -m true 2>/dev/null") != 0)
      GTEST_SKIP() << "no mount namespace of its own here";
    work_ = MakeTemporaryDirectory();
    std::filesystem::create_directory(work_ + "/inbox");
    log_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = work_ + "/log";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(log_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  void TearDown() override {
    if (log_ >= 0) close(log_);
    if (!work_.empty()) RemoveDirectory(work_);
  }

  // A caller over TCP on the loopback address, the program speaking telnet, as the socket
  // unit runs it.
  SessionOptions Caller() const {
    SessionOptions options;
    options.locale = "C";
    options.tcp = true;
    options.answers = false;
    options.command = {"/usr/bin/unshare", "-m",
                       "/bin/sh",          "-c",
                       kWithOwnLog,        "sh",
                       work_ + "/log",     ProgramPath(),
                       "--telnet",         "--charset=cp437",
                       "--inbox",          work_ + "/inbox"};
    return options;
  }

  // The lines logged so far, without syslog's priority (kept in priorities_).
  std::vector<std::string> Lines() {
    char buffer[2048];
    for (ssize_t n; (n = recv(log_, buffer, sizeof buffer, 0)) > 0;) {
      std::string line(buffer, static_cast<std::size_t>(n));
      priorities_.push_back(line.substr(0, line.find('>') + 1));
      if (line.starts_with("<")) line.erase(0, line.find('>') + 1);
      lines_.push_back(line);
    }
    return lines_;
  }
  bool Logged(const std::string& text) {
    for (const std::string& line : Lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  std::string work_;
  int log_ = -1;
  std::vector<std::string> lines_;
  std::vector<std::string> priorities_;
};

// A caller who connects and presses nothing is let go a minute after the title and logged
// with his address; an application kept in the inbox is logged with its kind and handle; and
// fail2ban's filters take the first (the sessions') and the second (the floods').
TEST_F(SysopLog, ANoKeySessionAndAKeptApplicationAreLoggedAndEachFilterTakesItsOwn) {
  PtySession idle(Caller());
  PtySession caller(Caller());
  ASSERT_TRUE(caller.WaitForMenu());
  caller.Send("\x1B[B\r");
  ASSERT_TRUE(caller.WaitFor(
      [](const VTermScreenModel& s) { return s.cursor_column() == 13 && s.cursor_row() == 2; }));
  caller.Send("DRX\r" + NumberedAnswers(23, 2));
  ASSERT_TRUE(caller.WaitForText(20, "Press Enter"));
  caller.CloseTerminal();
  EXPECT_EQ(caller.WaitForExit(), 255);
  EXPECT_TRUE(
      Logged("application kept: kind MEM, handle DRX, inbox file DRX_MEM.APP, "
             "caller 127.0.0.1"));
  EXPECT_TRUE(Logged("session from 127.0.0.1 ended: hang-up (status 255)"));

  EXPECT_EQ(idle.WaitForExit(75s), 255) << "let go a minute after the title";
  EXPECT_NE(idle.raw_output().find("No key for 1 minute: goodbye."), std::string::npos);
  EXPECT_TRUE(Logged("session from 127.0.0.1 ended: no key (status 255)"));
  // Facility daemon, priority info: "<30>", and a syslog line's own stamp and ident.
  EXPECT_EQ(priorities_, std::vector<std::string>(Lines().size(), "<30>"));
  for (const std::string& line : Lines()) {
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^[A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d zoq-appgen\[\d+\]: )")))
        << line;
  }

  std::ofstream(work_ + "/daemon.log") << [&] {
    std::string text;
    for (const std::string& line : Lines()) text += line + "\n";
    return text;
  }();
  // The sessions' filter takes the no-key line only; the flood filter the kept application.
  for (const char* filter_name : {"zoq-appgen", "zoq-appgen-flood"}) {
    const std::string filter =
        std::string(ZOQ_SOURCE) + "/contrib/fail2ban/filter.d/" + filter_name + ".conf";
    const std::string command = "/usr/bin/fail2ban-regex " + work_ + "/daemon.log " + filter;
    std::FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string report;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, run)) report += buffer;
    EXPECT_EQ(pclose(run), 0) << report;
    EXPECT_NE(report.find("Lines: 3 lines, 0 ignored, 1 matched, 2 missed"), std::string::npos)
        << filter_name << ": one line only:\n"
        << report;
  }
}

// Every end has its line, with the caller's address: a drop file or a caller that cannot be
// served, and a signal while telnet is being negotiated or the character set asked, in the
// words the menu's own waits use.
TEST_F(SysopLog, EveryEndBeforeTheProgramRunsIsLoggedInItsOwnWords) {
  const std::string short_file = work_ + "/short.sys";
  std::ofstream(short_file) << "0\r\n0\r\n";
  const std::string ascii_file = work_ + "/ascii.sys";
  std::ofstream(ascii_file) << "0\r\n0\r\n38400\r\nHollow\r\n17\r\nDan\r\nDRX\r\n20\r\n42\r\n0\r\n1\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int signal_number;  // sent once the phase has begun (0: none)
    bool probe;         // the signal during the probe rather than telnet's negotiation
    std::string logged;
  } cases[] = {
      {"no drop file", {"--dropfile", work_ + "/nowhere.sys"}, 0, false, "refused (status 66)"},
      {"a short drop file", {"--dropfile", short_file}, 0, false, "refused (status 65)"},
      {"an ASCII caller", {"--dropfile", ascii_file}, 0, false, "refused (status 69)"},
      {"SIGINT in the negotiation", {}, SIGINT, false, "ctrl-c (status 255)"},
      {"SIGTERM in the negotiation", {}, SIGTERM, false, "signal (status 255)"},
      {"SIGINT in the probe", {"--charset=auto"}, SIGINT, true, "ctrl-c (status 255)"},
      {"SIGTERM in the probe", {"--charset=auto"}, SIGTERM, true, "signal (status 255)"},
  };
  for (const Case& c : cases) {
    SessionOptions options = Caller();
    for (const std::string& argument : c.arguments) options.command.push_back(argument);
    lines_.clear();
    PtySession caller(options);
    if (c.signal_number) {
      // The telnet offers come first; the probe's question once they are settled.
      const std::string sign = c.probe ? "\x1B[6n" : "\xFF\xFB";
      ASSERT_TRUE(caller.WaitFor([&](const VTermScreenModel&) {
        return caller.raw_output().find(sign) != std::string::npos;
      })) << c.name;
      caller.Signal(c.signal_number);
    }
    caller.WaitForExit();
    EXPECT_TRUE(Logged("session from 127.0.0.1 ended: " + c.logged))
        << c.name << ": " << ::testing::PrintToString(Lines());
  }
}

// A web caller is logged by the address nginx appended to X-Forwarded-For, served or refused,
// never by nginx's own, where it comes by the Unix socket only nginx may open; over TCP the
// header is anyone's (a local account naming another address to be banned), and the line's
// own address is logged.
TEST_F(SysopLog, AWebCallerIsLoggedByTheAddressTheWebServerNames) {
  for (const bool unix_socket : {true, false}) {
    for (const std::string origin : {"https://bbs.example.org", "https://elsewhere.example"}) {
      SessionOptions options = Caller();
      const auto telnet = std::find(options.command.begin(), options.command.end(), "--telnet");
      *telnet = "--websocket";
      options.command.insert(telnet + 1, {"--origin", "bbs.example.org"});
      if (unix_socket) {
        options.tcp = false;
        options.socket = true;
      }
      options.websocket_handshake =
          "GET /ws HTTP/1.1\r\nHost: bbs.example.org\r\nUpgrade: websocket\r\n"
          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\nOrigin: " + origin +
          "\r\nX-Forwarded-For: 10.1.1.1, 198.51.100.7\r\n\r\n";
      lines_.clear();
      PtySession caller(options);
      const bool served = origin == "https://bbs.example.org";
      if (served) {
        ASSERT_TRUE(caller.WaitFor([](const VTermScreenModel& s) {
          return s.At(20, 8).glyph == U'\u2219';  // the menu's marker
        })) << caller.websocket_answer();
        caller.Send(QuitKeys());
      }
      EXPECT_EQ(caller.WaitForExit(), served ? 0 : 255);
      const std::string ended = served ? "quit (status 0)" : "refused (status 255)";
      const std::string from = unix_socket ? "198.51.100.7" : "127.0.0.1";
      EXPECT_TRUE(Logged("session from " + from + " ended: " + ended))
          << origin << (unix_socket ? " by a Unix socket: " : " by TCP: ")
          << ::testing::PrintToString(Lines());
    }
  }
}

// A log that takes nothing (its queue full, nobody reading, as a stalled journald): the
// program's last line waits a moment and is dropped; SIGTERM at the menu and Ctrl-C both end
// the program as ever.
TEST_F(SysopLog, ALogThatTakesNothingNeverHoldsTheProgram) {
  const int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (work_ + "/log").c_str());
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int queued = 0;
  while (send(filler, "filler", 6, 0) > 0) ++queued;
  ASSERT_GT(queued, 0);
  ASSERT_EQ(errno, EAGAIN) << "the log's queue is full";
  for (const char* end : {"SIGTERM", "Ctrl-C"}) {
    PtySession caller(Caller());
    ASSERT_TRUE(caller.WaitForMenu()) << end;
    if (std::string(end) == "SIGTERM") {
      caller.Signal(SIGTERM);
    } else {
      caller.Send("\x03");
    }
    EXPECT_EQ(caller.WaitForExit(10s), 255) << end << ": held by the log";
  }
  close(filler);
}

// An application the program says it kept survives a crash of the machine: after its name
// is linked into the inbox, the inbox directory itself is flushed, so that the name is on the
// disk too. Seen in the system calls the program made (strace), not in a timing.
TEST(Durability, TheInboxIsFlushedAfterTheApplicationIsNamedInIt) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace (scripts/deps.sh test)";
  const std::string work = MakeTemporaryDirectory();
  const std::string inbox = work + "/inbox";
  std::filesystem::create_directory(inbox);
  const std::string trace = work + "/trace";
  SessionOptions options;
  options.command = {"/usr/bin/strace", "-f", "-qq", "-o", trace,
                     "-e", "trace=open,openat,linkat,renameat,renameat2,fsync,fdatasync,close",
                     ProgramPath(), "--inbox", inbox};
  // LeakSanitizer cannot run under a tracer (the sanitizers' build): the leaks are the other
  // tests' to find.
  options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  {
    PtySession caller(options);
    ASSERT_TRUE(caller.WaitForMenu());
    caller.Send("\x1B[B\r");
    ASSERT_TRUE(caller.WaitFor(
        [](const VTermScreenModel& s) { return s.cursor_column() == 13 && s.cursor_row() == 2; }));
    caller.Send("DRX\r" + NumberedAnswers(23, 2));
    ASSERT_TRUE(caller.WaitForText(20, "Press Enter"));
    caller.Send("\r\r" + DownsToQuit() + "\r");
    EXPECT_EQ(caller.WaitForExit(), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(inbox + "/DRX_MEM.APP"));
  if (!std::filesystem::exists(trace)) GTEST_SKIP() << "strace could not trace here";
  std::ifstream in(trace);
  // The inbox's descriptor, the link of the application's name through it, and then a flush
  // of that descriptor before it is closed.
  const std::regex opened("open(at)?\\((AT_FDCWD, )?\"" + inbox + "/?\", [^)]*O_DIRECTORY[^)]*\\) = (\\d+)");
  const std::regex linked("(linkat|renameat2?)\\([^,]+, [^,]+, (\\d+), \"DRX_MEM\\.APP\"[^)]*\\) = 0");
  std::string directory, line, seen;
  bool named = false, flushed = false;
  for (std::smatch m; std::getline(in, line);) {
    if (std::regex_search(line, m, opened)) directory = m[3];
    if (std::regex_search(line, m, linked) && m[2] == directory) named = true;
    if (named && !flushed && !directory.empty() &&
        (line.find("fsync(" + directory + ")") != std::string::npos ||
         line.find("fdatasync(" + directory + ")") != std::string::npos) &&
        line.ends_with("= 0"))
      flushed = true;
    if (named && !flushed && line.find("close(" + directory + ")") != std::string::npos) break;
    if (line.find("inbox") != std::string::npos || line.find("DRX") != std::string::npos ||
        (!directory.empty() && line.find("(" + directory + ")") != std::string::npos))
      seen += line + "\n";
  }
  EXPECT_TRUE(named) << "no link of DRX_MEM.APP into the inbox:\n" << seen;
  EXPECT_TRUE(flushed) << "the inbox was not flushed after DRX_MEM.APP was named in it:\n"
                       << seen;
  RemoveDirectory(work);
}

}  // namespace
}  // namespace zoq
