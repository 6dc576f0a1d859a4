// The binary under pressure: a flood of input, signals while the line is busy or stuck, the
// ends of a session, job control, and files left by killed runs or set up by a sysop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/pty_session.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;
using namespace std::chrono_literals;

// The program ends while the test still writes to it: EPIPE, not the test's death.
const bool kNoSigpipe = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

SessionOptions Door() {
  SessionOptions options;
  options.locale = "C";
  options.socket = true;
  return options;
}

// Sends `chunk` again and again without blocking for `flood`, as fast as the line takes it;
// the bytes it took.
std::size_t FloodFor(int fd, const std::string& chunk, std::chrono::milliseconds flood) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t total = 0;
  const auto end = std::chrono::steady_clock::now() + flood;
  while (std::chrono::steady_clock::now() < end) {
    const ssize_t n = write(fd, chunk.data(), chunk.size());
    if (n > 0) {
      total += static_cast<std::size_t>(n);
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  fcntl(fd, F_SETFL, flags);
  return total;
}

// What the program has read of what was sent to it, and what still waits for it in the line:
// what reached its end (on TCP the connection's own count, on a socket pair everything
// written) less what is queued there. Exact whatever the kernel's buffers and windows did.
struct ProgramsEnd {
  std::size_t read;
  std::size_t waiting;
};
ProgramsEnd WhatTheProgramRead(int program_end, bool tcp, std::size_t sent) {
  int waiting = 0;
  if (ioctl(program_end, SIOCINQ, &waiting) != 0) return {~std::size_t{0}, 0};
  std::size_t arrived = sent;
  if (tcp) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(program_end, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
      return {~std::size_t{0}, 0};
    }
    arrived = info.tcpi_bytes_received;
  }
  return {arrived - static_cast<std::size_t>(waiting), static_cast<std::size_t>(waiting)};
}

// A flood from the first byte, on a socket pair and on TCP, through the telnet negotiation and
// the probe or straight into the title: the program holds at most 4096 bytes of it, the rest
// waits in the line, and the signals, the hang-up and Ctrl-C all still end it.
TEST(Pressure, AFloodFromTheFirstByteWaitsInTheLineAndEveryEndActs) {
  struct Case {
    bool tcp;
    std::vector<std::string> arguments;
    const char* end;
  } cases[] = {
      // Ctrl-C behind a flood waits for the menu to take what came before it: on a socket
      // pair, not behind the megabytes TCP holds.
      {false, {}, "SIGTERM"},
      {false, {"--telnet"}, "Ctrl-C"},
      {false, {"--telnet", "--charset=cp437"}, "hang-up"},
      {true, {}, "hang-up"},
      {true, {"--telnet"}, "SIGINT"},
      {true, {"--telnet", "--charset=cp437"}, "SIGTERM"},
  };
  for (const Case& c : cases) {
    SessionOptions options = Door();
    options.socket = !c.tcp;
    options.tcp = c.tcp;
    options.answers = false;  // a flood answers nothing
    options.arguments = c.arguments;
    options.keep_program_end = true;
    const std::string name = std::string(c.tcp ? "TCP" : "socket pair") + " " +
                             (c.arguments.empty() ? "" : c.arguments.back()) + " " + c.end;
    PtySession session(options);
    // 1.5 s: inside the waits before the menu (a second of telnet's negotiation or of the
    // probe, then the title's 1.65 s), where no key is taken, so all that is read is held.
    const std::size_t sent = FloodFor(session.input_fd(), std::string(4096, 'q'), 1500ms);
    const ProgramsEnd line = WhatTheProgramRead(session.program_end(), c.tcp, sent);
    EXPECT_LE(line.read, 4096u) << name << ": all that the program holds";
    EXPECT_GT(line.waiting, 0u) << name << ": the rest waits in the line";
    const auto asked = std::chrono::steady_clock::now();
    if (std::string(c.end) == "SIGTERM") session.Signal(SIGTERM);
    if (std::string(c.end) == "SIGINT") session.Signal(SIGINT);
    if (std::string(c.end) == "hang-up") session.CloseTerminal();
    if (std::string(c.end) == "Ctrl-C") {
      session.Send("\x03");  // behind the flood: read once the menu has taken what is held
    }
    EXPECT_EQ(session.WaitForExit(20000ms), 255) << name;
    if (std::string(c.end) != "Ctrl-C") {
      EXPECT_LT(std::chrono::steady_clock::now() - asked, 1000ms) << name;
    }
  }
}

// Telnet requests from a caller who never reads: each has an answer, and once 64 KiB of
// answers wait unsent the program reads no further, so the line holds the rest; SIGTERM still
// ends it.
TEST(Pressure, RequestsFromACallerWhoNeverReadsAreReadNoFurtherThanTheUnsentBound) {
  SessionOptions options = Door();
  options.answers = false;
  options.arguments = {"--telnet", "--charset=cp437"};
  options.keep_program_end = true;
  PtySession session(options);
  std::string requests;
  for (int i = 0; i < 1365; ++i) requests += "\xFF\xFD\x63";  // IAC DO 99, 4095 bytes
  const std::size_t sent = FloodFor(session.input_fd(), requests, 3s);
  const ProgramsEnd line = WhatTheProgramRead(session.program_end(), false, sent);
  // What it read is what its answers fill: the line's buffer towards the caller, the 64 KiB
  // it keeps unsent and the 4096 bytes it holds; never the megabytes sent.
  EXPECT_LT(line.read, 1024u * 1024) << "sent " << sent;
  EXPECT_GT(line.waiting, 0u);
  session.Signal(SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 255);
}

// On a terminal, a telnet caller who sends requests as fast as he can and reads their answers
// slowly, never all: the program's memory stays what it is, however much passes through.
TEST(Pressure, ASlowReaderOfTelnetAnswersCostsNoMemory) {
  if (std::getenv("ZOQ_VALGRIND_LOGS")) GTEST_SKIP() << "valgrind's memory, not the program's";
#ifdef ZOQ_SANITIZED
  GTEST_SKIP() << "AddressSanitizer's memory, not the program's";
#endif
  SessionOptions options;
  options.locale = "C";
  options.answers = false;
  options.arguments = {"--telnet", "--charset=cp437"};
  PtySession session(options);
  std::string requests;
  for (int i = 0; i < 1365; ++i) requests += "\xFF\xFD\x63";  // IAC DO 99
  const int fd = session.input_fd();
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::size_t passed = 0;
  std::vector<char> buffer(1024);
  const auto end = std::chrono::steady_clock::now() + 4s;
  while (std::chrono::steady_clock::now() < end) {
    (void)!write(fd, requests.data(), requests.size());
    // A kilobyte of answers at a time, never all that waits.
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) passed += static_cast<std::size_t>(n);
    std::this_thread::sleep_for(100us);
  }
  session.Signal(SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 255);
  ASSERT_TRUE(session.peak_memory_kib());
  EXPECT_LT(*session.peak_memory_kib(), 8 * 1024) << passed << " bytes of answers passed";
}

// The program's line is shared with whoever started it: its writes leave it blocking. Read
// once the program has ended, when nothing of it can be inside a write any more (the flag
// belongs to the open line, which the test's duplicate keeps).
TEST(Pressure, TheLineIsLeftBlockingAfterTheProgramHasWritten) {
  SessionOptions options = Door();
  options.keep_program_end = true;
  PtySession session(options);
  ASSERT_TRUE(session.WaitForMenu());
  session.Send("\x03");
  EXPECT_EQ(session.WaitForExit(), 255);
  EXPECT_EQ(fcntl(session.program_end(), F_GETFL) & O_NONBLOCK, 0);
}

// A flood that never stops: every way to end the program still acts at once.
TEST(Pressure, SignalsEndTheProgramUnderAFloodWithinASecond) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    PtySession session(Door());
    ASSERT_TRUE(session.WaitForMenu());
    std::atomic<bool> stop{false};
    const int fd = session.input_fd();
    std::thread flood([&] {
      const std::string junk(4096, 'q');
      fcntl(fd, F_SETFL, O_NONBLOCK);
      while (!stop) {
        if (write(fd, junk.data(), junk.size()) <= 0) std::this_thread::sleep_for(1ms);
      }
    });
    std::this_thread::sleep_for(300ms);
    session.Signal(signal_number);
    const int status = session.WaitForExit(1000ms);
    stop = true;
    flood.join();
    EXPECT_EQ(status, 255) << strsignal(signal_number);
  }
}

// A reader that stops reading: the program's writes block, and the signals still end it.
TEST(Pressure, SignalsEndTheProgramWhileItsOutputIsStuckWithinASecond) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SessionOptions options = Door();
    options.socket = false;
    options.pipes = true;
    options.pipe_capacity = 4096;
    PtySession session(options);
    ASSERT_TRUE(session.WaitForMenu());
    // Applications one after another, and nobody reads what they draw.
    std::string runs;
    for (int i = 0; i < 8; ++i) runs += std::string(17, '\r');
    session.Send(runs);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(session.Running());
    session.Signal(signal_number);
    auto start = std::chrono::steady_clock::now();
    while (session.Running() && std::chrono::steady_clock::now() - start < 1s)
      std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(session.Running()) << strsignal(signal_number);
    EXPECT_EQ(session.WaitForExit(), 255) << strsignal(signal_number);
  }
}

// A reader who stops reading, on a socket pair and on TCP: Ctrl-L once a millisecond at a form
// fills the line, and still Ctrl-C, IAC IP and the idle limit end the session at once, with
// 255 and nothing written.
TEST(Pressure, AReaderWhoStopsReadingIsLetGoByEveryEnd) {
  struct Case {
    bool tcp;
    std::vector<std::string> arguments;
    std::string end;  // sent once the line is stuck; empty: nothing, the idle limit ends it
    std::chrono::milliseconds within;
  } cases[] = {
      {false, {"--charset=cp437"}, "\x03", 1000ms},
      {true, {"--telnet", "--charset=cp437"}, "\xFF\xF4", 1000ms},  // IAC IP
      {true, {"--charset=cp437", "--idle=0.05"}, "", 5000ms},
  };
  for (const Case& c : cases) {
    SessionOptions options = Door();
    options.socket = !c.tcp;
    options.tcp = c.tcp;
    options.arguments = c.arguments;
    const std::string name = c.arguments.back() + (c.tcp ? " on TCP" : " on a socket pair");
    PtySession session(options);
    ASSERT_TRUE(session.WaitForMenu()) << name;
    session.Send("\x1B[B\r");  // the member form
    ASSERT_TRUE(session.WaitFor([](const VTermScreenModel& s) {
      return s.cursor_column() == 13 && s.cursor_row() == 2;
    })) << name;
    const int fd = session.input_fd();
    const auto until = std::chrono::steady_clock::now() + 2500ms;
    while (std::chrono::steady_clock::now() < until) {
      if (write(fd, "\x0C", 1) != 1) break;
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(session.Running()) << name;
    const auto asked = std::chrono::steady_clock::now();
    if (!c.end.empty()) {
      ASSERT_EQ(write(fd, c.end.data(), c.end.size()), ssize_t(c.end.size())) << name;
    }
    while (session.Running() && std::chrono::steady_clock::now() - asked < c.within)
      std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(session.Running()) << name << ": still running after the end";
    EXPECT_EQ(session.WaitForExit(), 255) << name;
    EXPECT_TRUE(std::filesystem::is_empty(session.directory())) << name;
  }
}

// After a signal or a hang-up at the menu the shell's next line comes below the screen, not
// into the menu.
TEST(Pressure, AnEndFromOutsideLeavesTheCursorBelowEverythingDrawn) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    for (const char* locale : {"C.UTF-8", "C"}) {
      SessionOptions options;
      options.locale = locale;
      PtySession session(options);
      ASSERT_TRUE(session.WaitForMenu());
      session.Signal(signal_number);
      EXPECT_EQ(session.WaitForExit(), 255);
      EXPECT_EQ(session.screen().cursor_column(), 1) << strsignal(signal_number) << " " << locale;
      EXPECT_EQ(session.screen().cursor_row(), kRowAfterMenu)
          << strsignal(signal_number) << " " << locale << ": below the menu's box";
    }
  }
}

// The program leads its session on a pseudo-terminal, as under BBS software: when the other
// side closes, the kernel's SIGHUP comes with the hang-up, and the status is still 255.
TEST(Pressure, AHangUpOfTheSessionsTerminalEndsWith255EveryTime) {
  for (int run = 0; run < 20; ++run) {
    PtySession session;
    ASSERT_TRUE(
        session.WaitFor([&](const VTermScreenModel&) { return !session.raw_output().empty(); }));
    session.CloseTerminal();
    EXPECT_EQ(session.WaitForExit(), 255) << "run " << run;
    EXPECT_EQ(session.killed_by(), std::nullopt) << "run " << run;
  }
}

// With only the output's reader gone, on pipes, the program ends while it waits for a key.
TEST(Pressure, TheOutputsReaderGoneIsAHangUpWithinASecond) {
  SessionOptions options = Door();
  options.socket = false;
  options.pipes = true;
  PtySession session(options);
  ASSERT_TRUE(session.WaitForMenu());
  session.CloseOutput();
  auto start = std::chrono::steady_clock::now();
  while (session.Running() && std::chrono::steady_clock::now() - start < 1s)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(session.Running());
}

// Stopped from outside and continued: the terminal is cooked while stopped, raw again after,
// the screen painted anew from the program's own picture of it, and the keys work.
TEST(Pressure, JobControlGivesTheTerminalBackAndTakesItAgain) {
  PtySession session;
  ASSERT_TRUE(session.WaitForMenu());
  session.Signal(SIGTSTP);
  termios modes{};
  auto stopped = [&] {
    return tcgetattr(session.input_fd(), &modes) == 0 && (modes.c_lflag & ECHO) != 0;
  };
  auto start = std::chrono::steady_clock::now();
  while (!stopped() && std::chrono::steady_clock::now() - start < 2s)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(modes.c_lflag & ICANON) << "cooked while stopped";
  // Continued only once it has stopped, as a shell does: a SIGCONT before the stop would be
  // lost, and the stop would last.
  auto state = [&] {
    std::ifstream stat("/proc/" + std::to_string(session.pid()) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
  };
  while (state() != 'T' && std::chrono::steady_clock::now() - start < 5s)
    std::this_thread::sleep_for(5ms);
  const std::size_t before = session.raw_output().size();
  session.Signal(SIGCONT);
  ASSERT_TRUE(session.WaitFor([&](const VTermScreenModel&) {
    return session.raw_output().find("\x1B[2J", before) != std::string::npos;
  })) << "repainted";
  ASSERT_TRUE(session.WaitForMenu());
  ASSERT_EQ(tcgetattr(session.input_fd(), &modes), 0);
  EXPECT_FALSE(modes.c_lflag & (ECHO | ICANON)) << "raw again";
  EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "");
  session.Send("\x1B[B");
  EXPECT_TRUE(session.WaitForMenu(9));
}

// One artist application with every answer empty, from the menu on.
void RunArtist(PtySession& session) {
  ASSERT_TRUE(session.WaitForMenu());
  session.Send(std::string(15, '\r'));
  ASSERT_TRUE(session.WaitForText(15, "Press Enter"));
}

void Backdate(const std::string& path, int minutes) {
  const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutes);
  std::filesystem::last_write_time(path, when);
}

TEST(Pressure, TemporaryFilesOfKilledRunsAreRemovedAndAFreshOneIsKept) {
  const std::string dir = MakeTemporaryDirectory();
  std::ofstream(dir + "/ZOQ-ANSI.APP.tmp0a1b2c") << "killed long ago";
  Backdate(dir + "/ZOQ-ANSI.APP.tmp0a1b2c", 60);
  std::ofstream(dir + "/ZOQ-ANSI.APP.tmp00ff00") << "being written right now";
  std::ofstream(dir + "/ZOQ-MEM.APP.tmp3c4d5e") << "another kind's, killed long ago";
  Backdate(dir + "/ZOQ-MEM.APP.tmp3c4d5e", 60);
  std::ofstream(dir + "/ZOQ-ANSI.APP.tmpnotours") << "not the program's pattern";
  Backdate(dir + "/ZOQ-ANSI.APP.tmpnotours", 60);
  std::filesystem::create_directory(dir + "/ZOQ-ANSI.APP.tmp123456");
  Backdate(dir + "/ZOQ-ANSI.APP.tmp123456", 60);
  {
    SessionOptions options;
    options.directory = dir;
    PtySession session(options);
    RunArtist(session);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ZOQ-ANSI.APP", "ZOQ-ANSI.APP.tmp00ff00",
                                             "ZOQ-ANSI.APP.tmp123456", "ZOQ-ANSI.APP.tmpnotours"}));
  EXPECT_EQ(ReadFile(dir + "/ZOQ-ANSI.APP"), ReadFile(FixturePath("artist_empty.app")));
  RemoveDirectory(dir);
}

TEST(Pressure, AReplacedFileKeepsItsModeButNeverSetUserId) {
  const std::string dir = MakeTemporaryDirectory();
  std::ofstream(dir + "/ZOQ-ANSI.APP") << "earlier";
  ASSERT_EQ(chmod((dir + "/ZOQ-ANSI.APP").c_str(), 04755), 0);
  {
    SessionOptions options;
    options.directory = dir;
    PtySession session(options);
    RunArtist(session);
  }
  struct stat st {};
  ASSERT_EQ(stat((dir + "/ZOQ-ANSI.APP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(ReadFile(dir + "/ZOQ-ANSI.APP"), ReadFile(FixturePath("artist_empty.app")));
  RemoveDirectory(dir);
}

// A sysop's shared directory that callers may not write, with a writable file per kind: the
// file is rewritten in place, as the program always did.
TEST(Pressure, AWritableFileInADirectoryThatTakesNoNewFileIsRewrittenInPlace) {
  if (getenv("ZOQ_VALGRIND_LOGS")) GTEST_SKIP() << "valgrind's logs are not the caller's to write";
  constexpr unsigned kNobody = 65534;
  const std::string dir = MakeTemporaryDirectory();
  const std::string file = dir + "/ZOQ-ANSI.APP";
  std::ofstream(file) << "the sysop's file";
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  {
    SessionOptions options;
    options.directory = dir;
    if (getuid() == 0) options.user = kNobody;  // root would ignore the directory's mode
    PtySession session(options);
    RunArtist(session);
    session.Send("\r\r");
    ASSERT_TRUE(session.WaitForMenu());
  }
  EXPECT_EQ(ReadFile(file), ReadFile(FixturePath("artist_empty.app")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  RemoveDirectory(dir);
}

}  // namespace
}  // namespace zoq
