// The program as BBS software and service managers run it: a drop file, its statuses, a
// telnet line handed over as a descriptor, and a caller who walks away.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "line/telnet.h"
#include "support/pty_session.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;
using namespace std::chrono_literals;

std::string DropFileText(const std::string& type, const std::string& handle,
                         const std::string& emulation = "1", const std::string& minutes = "42") {
  return type + "\r\n" + handle + "\r\n38400\r\nHollow of Ember\r\n17\r\nDan Rex\r\nDRX\r\n20\r\n" +
         minutes + "\r\n" + emulation + "\r\n1\r\n";
}

// A good drop file of a local line, its BBS's name (which nothing reads) as long as it takes to
// make the file `size` bytes.
std::string DropFileOfSize(std::size_t size) {
  const std::string text = DropFileText("0", "0");
  const std::string name = "Hollow of Ember";
  std::string padded = text;
  padded.replace(padded.find(name), name.size(), name + std::string(size - text.size(), 'x'));
  return padded;
}

std::string MakeFifo(const std::string& path) {
  mkfifo(path.c_str(), 0600);
  return path;
}

std::string Write(const std::string& dir, const std::string& name, const std::string& text) {
  std::ofstream(dir + "/" + name, std::ios::binary) << text;
  return dir + "/" + name;
}

TEST(Door32, EveryWayToStartWrongHasItsOwnStatusAndOneLine) {
  const std::string dir = MakeTemporaryDirectory();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string says;
  } cases[] = {
      {"a missing drop file",
       {"--dropfile", dir + "/nowhere.sys"},
       66,
       "cannot read the drop file"},
      {"a short drop file", {"--dropfile", Write(dir, "short.sys", "0\r\n0\r\n")}, 65, "lines"},
      {"an empty drop file", {"--dropfile", Write(dir, "empty.sys", "")}, 65, "lines"},
      {"a drop file of more than 64 KiB",
       {"--dropfile", Write(dir, "huge.sys", DropFileText("0", "0") + std::string(65536, ' '))},
       65,
       "larger than"},
      {"a drop file of 64 KiB and a byte",
       {"--dropfile", Write(dir, "over.sys", DropFileOfSize(64 * 1024 + 1))},
       65,
       "larger than"},
      {"a serial handle that is a file",
       {"--dropfile", Write(dir, "file.sys", DropFileText("1", "9"))},
       65,
       "is no terminal"},
      {"a serial handle that is a pipe",
       {"--dropfile", Write(dir, "pipe.sys", DropFileText("1", "13"))},
       65,
       "is no terminal"},
      {"a serial handle that is a terminal open for reading only",
       {"--dropfile", Write(dir, "reading.sys", DropFileText("1", "11"))},
       65,
       "no line open both ways"},
      {"a serial handle that is a terminal open for writing only",
       {"--dropfile", Write(dir, "writing.sys", DropFileText("1", "12"))},
       65,
       "no line open both ways"},
      {"a telnet handle that is a socket with nobody at its end",
       {"--dropfile", Write(dir, "alone.sys", DropFileText("2", "14"))},
       65,
       "is no connected stream socket"},
      {"a drop file that is a FIFO nobody writes",
       {"--dropfile", MakeFifo(dir + "/fifo.sys")},
       65,
       "not a file"},
      {"a telnet handle that is a connected UDP socket",
       {"--dropfile", Write(dir, "udp.sys", DropFileText("2", "15"))},
       65,
       "is no connected stream socket"},
      {"a telnet handle that is a listening socket",
       {"--dropfile", Write(dir, "listening.sys", DropFileText("2", "10"))},
       65,
       "is no connected stream socket"},
      {"a field that is no number",
       {"--dropfile", Write(dir, "nan.sys", DropFileText("0", "zero"))},
       65,
       "not a number"},
      {"a telnet handle that is no socket",
       {"--dropfile", Write(dir, "pty.sys", DropFileText("2", "0"))},
       65,
       "is no socket"},
      {"a directory that is not there", {"--directory", dir + "/gone"}, 66, "cannot write in"},
      {"an inbox that is not there", {"--inbox", dir + "/gone"}, 66, "cannot write in"},
      {"an idle time that is no number", {"--idle", "soon"}, 64, "--idle takes"},
      {"an ASCII-only caller",
       {"--dropfile", Write(dir, "ascii.sys", DropFileText("0", "0", "0"))},
       69,
       "This door needs an ANSI terminal."},
  };
  // Descriptors 9 and 10 for the program to inherit: a file open for reading, a listening
  // socket.
  const int file = open((dir + "/short.sys").c_str(), O_RDONLY);
  ASSERT_EQ(dup2(file, 9), 9);
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(dup2(listener, 10), 10);
  // 11 and 12: a terminal open one way only; 13: a pipe; 14: a socket never connected.
  int terminal = -1, terminal_end = -1;
  ASSERT_EQ(openpty(&terminal, &terminal_end, nullptr, nullptr, nullptr), 0);
  const std::string terminal_name = ttyname(terminal_end);
  ASSERT_EQ(dup2(open(terminal_name.c_str(), O_RDONLY | O_NOCTTY), 11), 11);
  ASSERT_EQ(dup2(open(terminal_name.c_str(), O_WRONLY | O_NOCTTY), 12), 12);
  int one_way[2];
  ASSERT_EQ(pipe(one_way), 0);
  ASSERT_EQ(dup2(one_way[0], 13), 13);
  ASSERT_EQ(dup2(socket(AF_INET, SOCK_STREAM, 0), 14), 14);
  // 15: a UDP socket with a peer, which is no telnet line.
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_EQ(connect(udp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(dup2(udp, 15), 15);
  for (const Case& c : cases) {
    SessionOptions options;
    options.arguments = c.arguments;
    PtySession session(options);
    EXPECT_EQ(session.WaitForExit(), c.status) << c.name;
    EXPECT_NE(session.raw_output().find(c.says), std::string::npos)
        << c.name << ": " << session.raw_output();
    EXPECT_EQ(std::count(session.raw_output().begin(), session.raw_output().end(), '\n'), 1)
        << c.name;
    EXPECT_EQ(session.raw_output().find('\x1B'), std::string::npos) << c.name;
  }
  for (int fd : {file, listener, one_way[0], one_way[1], terminal, terminal_end, udp, 9, 10, 11,
                 12, 13, 14, 15}) {
    close(fd);
  }
  RemoveDirectory(dir);
}

// Drop files at the edge of what is taken are served: a serial line that is a terminal
// handed over open both ways (here the program's own), and the largest drop file read,
// exactly 64 KiB.
TEST(Door32, ASerialTerminalAndADropFileOfExactly64KiBAreServed) {
  const std::string dir = MakeTemporaryDirectory();
  const std::pair<const char*, std::string> drops[] = {
      {"serial.sys", DropFileText("1", "0")}, {"full.sys", DropFileOfSize(64 * 1024)}};
  for (const auto& [name, text] : drops) {
    SessionOptions options;
    options.arguments = {"--dropfile", Write(dir, name, text)};
    PtySession session(options);
    EXPECT_TRUE(session.WaitForMenu()) << name;
    session.Send("\x03");
    EXPECT_EQ(session.WaitForExit(), 255) << name;
  }
  RemoveDirectory(dir);
}

// Hosts that relay the caller through a pseudo-terminal of their own start the door on it
// and name a telnet line all the same: ENiGMA writes handle -1; others a handle that is not
// open, or the caller's socket, which the host reads itself. The door takes its terminal,
// draws the menu exactly, and sends nothing on the socket.
TEST(Door32, AHostThatRelaysATerminalHasTheDoorOnIt) {
  const std::string dir = MakeTemporaryDirectory();
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  ASSERT_EQ(dup2(ends[1], 16), 16);
  close(ends[1]);
  for (const char* handle : {"-1", "99", "16"}) {
    SessionOptions options;
    options.locale = "C";
    options.arguments = {"--dropfile", Write(dir, "door32.sys", DropFileText("2", handle))};
    PtySession session(options);
    ASSERT_TRUE(session.WaitForMenu()) << handle << ": " << session.raw_output();
    EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "") << handle;
    session.Send("\x03");
    EXPECT_EQ(session.WaitForExit(), 255) << handle;
  }
  char byte;
  EXPECT_EQ(recv(ends[0], &byte, 1, MSG_DONTWAIT), -1) << "the host's socket was written to";
  EXPECT_EQ(errno, EAGAIN);
  close(ends[0]);
  close(16);
  RemoveDirectory(dir);
}

// BBS software hands over its telnet connection as descriptor 5, named in door32.sys; the
// program speaks telnet on it and keeps the application in the inbox under the handle the
// drop file gives (the typed one stays in the file).
TEST(Door32, ATelnetLineHandedOverByTheDropFile) {
  const std::string dir = MakeTemporaryDirectory();
  std::filesystem::create_directory(dir + "/inbox");
  const std::string drop = Write(dir, "door32.sys", DropFileText("2", "5"));
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  pid_t program = fork();
  if (program == 0) {
    if (ends[1] != 5) dup2(ends[1], 5);
    fcntl(5, F_SETFD, 0);  // inherited across exec, as BBS software leaves it
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (chdir(dir.c_str()) != 0) _exit(120);
    setenv("LC_ALL", "C", 1);
    execl(ProgramPath().c_str(), ProgramPath().c_str(), "--dropfile", drop.c_str(), "--inbox",
          "inbox", nullptr);
    _exit(127);
  }
  close(ends[1]);
  const int line = ends[0];
  VTermScreenModel screen(OutputProfile::kCp437);
  // The caller's side: agrees to all the program offers, and counts what it agreed to.
  int agreed = 0;
  std::string pending;
  auto client = [&](std::string_view in, std::string& data, std::string& replies) {
    pending += in;
    std::size_t i = 0;
    for (; i < pending.size(); ++i) {
      const auto b = static_cast<std::uint8_t>(pending[i]);
      if (b != telnet::kIac) {
        data.push_back(pending[i]);
        continue;
      }
      if (i + 1 >= pending.size()) break;
      const auto verb = static_cast<std::uint8_t>(pending[i + 1]);
      if (verb == telnet::kIac) {
        data.push_back(pending[++i]);
        continue;
      }
      if (i + 2 >= pending.size()) break;
      const char option = pending[i + 2];
      replies += {static_cast<char>(telnet::kIac),
                  static_cast<char>(verb == telnet::kWill ? telnet::kDo : telnet::kWill), option};
      ++agreed;
      i += 2;
    }
    pending.erase(0, i);
  };
  std::string all;
  auto read_until = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      pollfd pfd{line, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      char buffer[8192];
      ssize_t n = read(line, buffer, sizeof buffer);
      if (n <= 0) break;
      std::string data, replies;
      client(std::string_view(buffer, static_cast<std::size_t>(n)), data, replies);
      all += data;
      screen.Feed(data);
      replies += screen.TakeAnswers();
      if (!replies.empty() && write(line, replies.data(), replies.size()) < 0) break;
    }
    return done();
  };
  auto menu = [&](int row) {
    return [&, row] {
      return screen.At(58, kMenuBottomRow).glyph == U'─' &&
             screen.At(kMarkerColumn, row).glyph == U'∙' &&
             screen.cursor_row() == row;
    };
  };
  ASSERT_TRUE(read_until(menu(kFirstMenuRow)));
  EXPECT_EQ(CompareWithFixture(screen, LoadFixture("menu.screen")), "");
  EXPECT_EQ(agreed, 4) << "echo, no go-ahead, binary both ways";
  std::string typed = "2\r";
  for (int k = 1; k <= 23; ++k) typed += (k == 1 ? "Dan.Rex" : "a" + std::to_string(k)) + "\r";
  typed += "\r\r";
  ASSERT_EQ(write(line, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  // Typed ahead, the whole run is drawn only once it waits again: in the title.
  ASSERT_TRUE(read_until([&] { return std::filesystem::exists(dir + "/inbox/DRX_MEM.APP"); }));
  close(line);
  int status = 0;
  waitpid(program, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255);
  const std::string kept = ReadFile(dir + "/inbox/DRX_MEM.APP");
  EXPECT_EQ(kept, ReadFile(dir + "/ZOQ-MEM.APP"));
  EXPECT_NE(kept.find("Dan.Rex\r\n"), std::string::npos);
  RemoveDirectory(dir);
}

// --idle 0.05 is three seconds without a key: at the menu, in an answer and at a prompt.
TEST(Door32, ACallerWhoWalksAwayIsSaidGoodbyeTo) {
  struct Case {
    const char* name;
    std::string typed;
    bool file;
  } cases[] = {
      {"at the menu", "", false},
      {"in an answer", "2\rhalf an answ", false},
      {"at a prompt", std::string(15, '\r'), true},
  };
  for (const Case& c : cases) {
    SessionOptions options;
    options.arguments = {"--idle", "0.05"};
    const auto started = std::chrono::steady_clock::now();
    PtySession session(options);
    ASSERT_TRUE(session.WaitForMenu()) << c.name;
    session.Send(c.typed);
    // From the last key, or from the start where there was none.
    const auto sent = c.typed.empty() ? started : std::chrono::steady_clock::now();
    bool said = false;
    for (int r = 1; r <= 25 && !said; ++r) {
      said = session.WaitFor(
          [](const VTermScreenModel& s) {
            for (int row = 1; row <= 25; ++row)
              if (s.RowText(row).find("No key for 0.05 minutes: goodbye.") != std::string::npos)
                return true;
            return false;
          },
          6000ms);
    }
    EXPECT_TRUE(said) << c.name;
    EXPECT_EQ(session.WaitForExit(), 255) << c.name;
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 2900ms) << c.name;
    EXPECT_EQ(std::filesystem::exists(session.directory() + "/ZOQ-ANSI.APP"), c.file) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(session.directory()) || c.file) << c.name;
  }
}

}  // namespace
}  // namespace zoq
