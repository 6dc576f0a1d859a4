// The binary under pressure: a flood of input, signals while the line is busy or stuck, the
// ends of a session, job control, and files left by killed runs or set up by a sysop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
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

// How many bytes a socket pair takes with nobody reading its other end.
std::size_t SocketPairCapacity() {
  int ends[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  const std::string chunk(4096, 'q');
  std::size_t total = 0;
  for (ssize_t n; (n = write(ends[0], chunk.data(), chunk.size())) > 0;)
    total += static_cast<std::size_t>(n);
  close(ends[0]);
  close(ends[1]);
  return total;
}

// Sends `byte` without blocking until the line takes no more; the bytes it took.
std::size_t FillWithoutBlocking(int fd, char byte) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string chunk(4096, byte);
  std::size_t total = 0;
  auto give_up = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    ssize_t n = write(fd, chunk.data(), chunk.size());
    if (n > 0) {
      total += static_cast<std::size_t>(n);
      continue;
    }
    // The program may still be reading: full only when it stays full for a while.
    if (std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(100ms);
    if (write(fd, chunk.data(), 1) <= 0) break;
    ++total;
  }
  fcntl(fd, F_SETFL, flags);
  return total;
}

// During the title the program holds at most 4096 bytes typed ahead; beyond that the line
// waits, and what it held is still acted on.
TEST(Pressure, AFloodWaitsInTheLineAndTheKeysWithinTheBoundAreActedOn) {
  PtySession session(Door());
  ASSERT_TRUE(
      session.WaitFor([&](const VTermScreenModel&) { return !session.raw_output().empty(); }));
  const std::size_t taken = FillWithoutBlocking(session.input_fd(), 'q');
  EXPECT_LE(taken, SocketPairCapacity() + 4096 + 4096);
  EXPECT_GT(taken, 4096u);
  ASSERT_TRUE(session.WaitForMenu());
  session.Send("2");  // after every "q" the menu ignored
  EXPECT_TRUE(session.WaitForMenu(9));
  session.Send("\x03");
  EXPECT_EQ(session.WaitForExit(), 255);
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
