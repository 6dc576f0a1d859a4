// Callers whose terminal is not the one the locale assumes, callers behind a real telnet
// client, and the command line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/app_run.h"
#include "support/pty_session.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;
using namespace std::chrono_literals;

// The terminal answers the probe, so its own character set decides, whatever the locale.
TEST(Callers, TheTerminalsCharacterSetDecidesNotTheLocale) {
  struct Case {
    const char* name;
    std::string locale;
    OutputProfile terminal;
  } cases[] = {
      {"the C locale in a UTF-8 terminal", "C", OutputProfile::kUtf8},
      {"a UTF-8 locale on a CP437 caller's line", "C.UTF-8", OutputProfile::kCp437},
  };
  for (const Case& c : cases) {
    SessionOptions options;
    options.locale = c.locale;
    options.terminal = c.terminal;
    PtySession session(options);
    ASSERT_TRUE(session.WaitForMenu()) << c.name;
    EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "") << c.name;
    const bool sent_utf8_box = session.raw_output().find("\xE2\x94") != std::string::npos;
    EXPECT_EQ(sent_utf8_box, c.terminal == OutputProfile::kUtf8) << c.name;
  }
}

// A line with no terminal that answers: after the bound, the locale's character set.
TEST(Callers, ADoorWithNoAnswerFallsBackToTheLocaleAfterTheBound) {
  SessionOptions options;
  options.locale = "C";
  options.socket = true;
  options.answers = false;
  const auto start = std::chrono::steady_clock::now();
  PtySession session(options);
  ASSERT_TRUE(session.WaitFor([&](const VTermScreenModel&) {
    return session.raw_output().find("\x1B[2J") != std::string::npos;
  }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 950ms) << "the probe waits its second";
  ASSERT_TRUE(session.WaitForMenu());
  EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "");
  EXPECT_EQ(session.raw_output().find("\xE2\x94"), std::string::npos);
}

// PuTTY's default window has 24 rows: its answer says row 24, and the column still decides,
// at once rather than after the bound.
TEST(Callers, AWindowOf24RowsIsAnsweredByItsColumn) {
  for (OutputProfile terminal : {OutputProfile::kUtf8, OutputProfile::kCp437}) {
    SessionOptions options;
    options.locale = terminal == OutputProfile::kUtf8 ? "C" : "C.UTF-8";  // the other way
    options.socket = true;
    options.terminal = terminal;
    options.rows = 24;
    PtySession session(options);
    // From the question to the title's clear, not the program's own start (slow under
    // valgrind).
    ASSERT_TRUE(
        session.WaitFor([&](const VTermScreenModel&) { return !session.raw_output().empty(); }));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.WaitFor([&](const VTermScreenModel&) {
      return session.raw_output().find("\x1B[2J") != std::string::npos;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 900ms) << "not the probe's bound";
    ASSERT_TRUE(session.WaitForMenu());
    const bool sent_utf8_box = session.raw_output().find("\xE2\x94") != std::string::npos;
    EXPECT_EQ(sent_utf8_box, terminal == OutputProfile::kUtf8);
  }
}

// A UTF-8 terminal of 24 rows (PuTTY's default window): over SSH it is a remote caller's window
// and served, as over telnet; as a local terminal it is refused with one line, and the
// probe's own glyph is erased first.
TEST(Callers, A24RowTerminalOverSshIsServedAndALocalOneRefusedCleanly) {
  for (bool over_ssh : {true, false}) {
    SessionOptions options;
    options.locale = "C";
    options.terminal = OutputProfile::kUtf8;  // PuTTY, its translation set to UTF-8
    options.rows = 24;
    if (over_ssh) options.environment = {{"SSH_CONNECTION", "203.0.113.9 50022 192.0.2.1 22"}};
    PtySession session(options);
    if (over_ssh) {
      ASSERT_TRUE(session.WaitForMenu());
      EXPECT_NE(session.raw_output().find("\xE2\x94"), std::string::npos) << "sent as UTF-8";
      session.Send("\x03");
      EXPECT_EQ(session.WaitForExit(), 255);
    } else {
      EXPECT_EQ(session.WaitForExit(), 1);
      const std::string& out = session.raw_output();
      const std::size_t glyph = out.find("\xC3\xA9");
      ASSERT_NE(glyph, std::string::npos);
      EXPECT_NE(out.find("\r\x1B[K", glyph), std::string::npos) << "the probe's glyph stays";
      EXPECT_EQ(session.screen().RowText(24).find("\xC3\xA9"), std::string::npos);
    }
  }
}

// A terminal with a light background: with --background=black the title is drawn on black,
// every cell of it, and Quit Program leaves the shell the terminal's own colours.
TEST(Callers, ABlackBackgroundForALightTerminalAndItsOwnColoursAtTheEnd) {
  for (const char* locale : {"C.UTF-8", "C"}) {
    SessionOptions options;
    options.locale = locale;
    options.arguments = {"--background=black"};
    PtySession session(options);
    ASSERT_TRUE(session.WaitForMenu()) << locale;
    EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "") << locale;
    int black = 0;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) black += session.screen().At(c, r).background == 0;
    EXPECT_EQ(black, 80 * 25) << locale;
    session.Send(DownsToQuit());  // down to Quit Program
    ASSERT_TRUE(session.WaitForMenu(kQuitRow)) << locale;
    session.Send("\r");
    EXPECT_EQ(session.WaitForExit(), 0) << locale;
    int own = 0;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) own += session.screen().At(c, r).background == -1;
    EXPECT_EQ(own, 80 * 25) << locale;
  }
}

// GNU screen erases in its own background by default (no "background colour erase"): there
// black is every blank cell written, and the title is black in every cell, as it is on the
// outer terminal; a program that took an erase for black (as on xterm) would leave its own
// background (the same run with TERM saying xterm shows it).
TEST(Callers, ABlackBackgroundInGnuScreenWithoutBackgroundColourErase) {
  if (access("/usr/bin/screen", X_OK) != 0) GTEST_SKIP() << "no GNU screen (scripts/deps.sh test)";
  const std::string dir = MakeTemporaryDirectory();
  {
    std::ofstream rc(dir + "/screenrc");
    rc << "startup_message off\ndeflogin off\nmsgwait 0\nhardstatus off\n";
  }
  for (const char* term : {"", "xterm"}) {
    SessionOptions options;
    options.directory = dir;
    const std::string program =
        std::string(*term ? "TERM=xterm " : "") + "exec " + ProgramPath() + " --background=black";
    options.command = {"/usr/bin/screen", "-c", dir + "/screenrc", "-q", "/bin/sh", "-c", program};
    PtySession session(options);
    ASSERT_TRUE(session.WaitForMenu()) << term << ": " << session.raw_output().substr(0, 300);
    int black = 0;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) black += session.screen().At(c, r).background == 0;
    if (*term) {
      EXPECT_LT(black, 80 * 25) << "screen's erase took the pen's background after all";
    } else {
      EXPECT_EQ(black, 80 * 25);
      EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "");
    }
    session.Send("\x03");
    session.WaitForExit();
  }
  RemoveDirectory(dir);
}

TEST(Callers, CtrlLPaintsTheWholeScreenAgain) {
  PtySession session;
  ASSERT_TRUE(session.WaitForMenu());
  const std::size_t before = session.raw_output().size();
  session.Send("\x0C");
  ASSERT_TRUE(session.WaitFor([&](const VTermScreenModel&) {
    return session.raw_output().find("\x1B[2J", before) != std::string::npos;
  }));
  ASSERT_TRUE(session.WaitForMenu());
  EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "");
}

TEST(Callers, TheCommandLineAnswersOrRefusesBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string starts;
  } cases[] = {
      {{"--help"}, 0, "Usage: zoq-appgen"},
      {{"--version"}, 0, "zoq-appgen 1.1\r\nCopyright (C) 2026"},
      {{"--frobnicate"}, 64, "zoq-appgen: unknown option"},
      {{"--charset=latin1"}, 64, "zoq-appgen: --charset takes"},
  };
  for (const Case& c : cases) {
    SessionOptions options;
    options.arguments = c.arguments;
    PtySession session(options);
    EXPECT_EQ(session.WaitForExit(), c.status) << c.arguments[0];
    EXPECT_EQ(session.raw_output().rfind(c.starts, 0), 0u) << session.raw_output();
    EXPECT_EQ(session.raw_output().find('\x1B'), std::string::npos) << c.arguments[0];
    if (c.status != 0) {
      EXPECT_EQ(std::count(session.raw_output().begin(), session.raw_output().end(), '\n'), 1);
    }
  }
}

// Debian's telnet client, on a pseudo-terminal read through libvterm, connected to the program
// behind a listener of the test's own on the loopback address.
class TelnetCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener_, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    directory_ = MakeTemporaryDirectory();
    SessionOptions options;
    options.locale = "C";  // the client's terminal shows one byte a cell
    options.command = {"/usr/bin/telnet", "127.0.0.1", std::to_string(ntohs(address.sin_port))};
    client_.emplace(options);
    pollfd pfd{listener_, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 5000), 1) << "the client never connected";
    const int line = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(line, 0);
    program_ = fork();
    if (program_ == 0) {
      dup2(line, 0);
      dup2(line, 1);
      setsid();
      if (chdir(directory_.c_str()) != 0) _exit(120);
      setenv("LC_ALL", "C", 1);
      execl(ProgramPath().c_str(), ProgramPath().c_str(), "--telnet", nullptr);
      _exit(127);
    }
    close(line);
  }
  void TearDown() override {
    client_.reset();
    if (program_ > 0 && waitpid(program_, nullptr, WNOHANG) == 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    close(listener_);
    RemoveDirectory(directory_);
  }
  // The program's exit status once it has ended within `limit`; -1 if it has not.
  int ProgramStatus(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (waitpid(program_, &status, WNOHANG) == program_) {
        program_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(5ms);
    }
  }

  int listener_ = -1;
  pid_t program_ = -1;
  std::string directory_;
  std::optional<PtySession> client_;
};

TEST_F(TelnetCaller, SeesTheExactScreensAndHisApplicationIsWritten) {
  PtySession& client = *client_;
  ASSERT_TRUE(client.WaitForMenu())
      << CompareWithFixture(client.screen(), LoadFixture("menu.screen"));
  EXPECT_EQ(CompareWithFixture(client.screen(), LoadFixture("menu.screen")), "");
  client.Send("\x1B[B");  // Down
  ASSERT_TRUE(client.WaitForMenu(9));
  client.Send("\x1B[A");  // Up
  ASSERT_TRUE(client.WaitForMenu(8));
  client.Send("\x1B[B\r");
  ASSERT_TRUE(client.WaitFor(
      [](const VTermScreenModel& s) { return s.cursor_column() == 13 && s.cursor_row() == 2; }));
  EXPECT_EQ(CompareWithFixture(client.screen(), LoadFixture("member_form.screen")), "");
  client.Send("a1x\x7F\r" + NumberedAnswers(23, 2));  // a Backspace on the way
  ASSERT_TRUE(client.WaitForText(20, "Press Enter"));
  client.Send("\r");
  ASSERT_TRUE(client.WaitForText(25, "Press Enter"));
  client.Send("\r");
  ASSERT_TRUE(client.WaitForMenu());
  EXPECT_EQ(ReadFile(directory_ + "/ZOQ-MEM.APP"), ReadFile(FixturePath("member_numbered.app")));
}

TEST_F(TelnetCaller, ClosingTheClientEndsTheProgramWith255WithinASecond) {
  ASSERT_TRUE(client_->WaitForMenu());
  // The caller closes the connection the way telnet's users do: its escape key, then "close".
  client_->Send("\x1D");
  ASSERT_TRUE(client_->WaitFor([](const VTermScreenModel& s) {
    for (int r = 1; r <= 25; ++r)
      if (s.RowText(r).find("telnet>") != std::string::npos) return true;
    return false;
  }));
  client_->Send("close\r");
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(ProgramStatus(2000ms), 255);
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 1000ms);
  EXPECT_TRUE(std::filesystem::is_empty(directory_));
}

// A web caller as nginx passes him on: the handshake answered, the title and his member
// application in binary frames, the application kept under the address nginx names, and a
// close of 1000 at Quit Program; a page elsewhere is refused before anything else.
SessionOptions WebSocketSession(const std::string& origin, const std::string& inbox = "") {
  SessionOptions options;
  options.socket = true;
  options.arguments = {"--websocket", "--origin", "bbs.example.org", "--charset=utf8",
                       "--background=black"};
  if (!inbox.empty()) options.arguments.insert(options.arguments.end(), {"--inbox", inbox});
  options.environment = {{"REMOTE_ADDR", "127.0.0.1"}};
  options.websocket_handshake =
      "GET /ws HTTP/1.1\r\nHost: bbs.example.org\r\nUpgrade: websocket\r\n"
      "Connection: upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\nOrigin: " + origin +
      "\r\nX-Forwarded-For: 198.51.100.7\r\n\r\n";
  return options;
}

TEST(WebSocketCaller, AppliesInBinaryFramesAndQuitClosesWith1000) {
  const std::string inbox = MakeTemporaryDirectory();
  {
    PtySession web(WebSocketSession("https://bbs.example.org", inbox));
    ASSERT_TRUE(web.WaitForMenu()) << web.websocket_answer();
    EXPECT_TRUE(web.websocket_answer().starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
    EXPECT_EQ(CompareWithFixture(web.screen(), LoadFixture("menu.screen")), "");
    web.Send("\x1B[B\r");
    ASSERT_TRUE(web.WaitFor(
        [](const VTermScreenModel& s) { return s.cursor_column() == 13 && s.cursor_row() == 2; }));
    EXPECT_EQ(CompareWithFixture(web.screen(), LoadFixture("member_form.screen")), "");
    web.Send(NumberedAnswers(23));
    ASSERT_TRUE(web.WaitForText(20, "Press Enter"));
    web.Send("\r");
    ASSERT_TRUE(web.WaitForText(25, "Press Enter"));
    web.Send("\r");
    ASSERT_TRUE(web.WaitForMenu());
    web.Send(QuitKeys());
    EXPECT_EQ(web.WaitForExit(), 0);
    EXPECT_EQ(web.websocket_close(), 1000);
    EXPECT_EQ(ReadFile(inbox + "/a1_MEM.APP"), ReadFile(FixturePath("member_numbered.app")));
  }
  RemoveDirectory(inbox);
}

TEST(WebSocketCaller, APageElsewhereIsRefusedAndAHugeFrameClosedWith1009) {
  {
    PtySession web(WebSocketSession("https://elsewhere.example"));
    EXPECT_EQ(web.WaitForExit(), 255);
    EXPECT_TRUE(web.websocket_answer().starts_with("HTTP/1.1 403 Forbidden\r\n"))
        << web.websocket_answer();
    EXPECT_EQ(web.raw_output(), "") << "no screen for a refused page";
  }
  {
    PtySession web(WebSocketSession("https://bbs.example.org"));
    ASSERT_TRUE(web.WaitForMenu());
    const char huge[] = "\x82\xFF\0\0\0\0\x10\0\0\0\x5A\x0F\x33\xC1q";
    ASSERT_EQ(::write(web.input_fd(), huge, sizeof huge - 1), static_cast<ssize_t>(sizeof huge - 1));
    EXPECT_EQ(web.WaitForExit(), 255);
    EXPECT_EQ(web.websocket_close(), 1009);
  }
}

}  // namespace
}  // namespace zoq
