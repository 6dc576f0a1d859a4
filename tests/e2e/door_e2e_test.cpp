// The program as a door: standard input and output are a socket from the BBS software, no
// terminal at all, CP437 on the wire.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include <filesystem>
#include <thread>

#include "support/app_run.h"
#include "support/pty_session.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;
using namespace std::chrono_literals;

SessionOptions Door() {
  SessionOptions options;
  options.locale = "C";
  options.socket = true;
  return options;
}

// --help and --version that cannot be written (a full disk) fail with one line and status 1.
TEST(Door, AnAnswerThatCannotBeWrittenIsAFailure) {
  for (const char* option : {"--help", "--version"}) {
    const std::string command =
        ProgramPath() + " " + option + " 2>&1 >/dev/full | wc -l | grep -qx 1";
    const std::string status_command =
        ProgramPath() + " " + option + " >/dev/full 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(status_command.c_str())), 1) << option;
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0) << option << ": one line";
  }
}

TEST(Door, TheMenuArrivesAsCp437AndMatchesCellByCell) {
  PtySession session(Door());
  ASSERT_TRUE(session.WaitForMenu());
  EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "");
  EXPECT_EQ(session.raw_output().find("\xE2\x94"), std::string::npos);
}

TEST(Door, ACallersKeysInEveryFormWorkAndTheFileIsWritten) {
  PtySession session(Door());
  ASSERT_TRUE(session.WaitForMenu());
  session.Send("\x1BOB");  // Down in its SS3 form
  ASSERT_TRUE(session.WaitForMenu(9));
  session.Send(std::string("\r\0", 2));  // Enter as CR NUL
  ASSERT_TRUE(session.WaitFor(
      [](const VTermScreenModel& s) { return s.cursor_column() == 13 && s.cursor_row() == 2; }));
  // Answers ended by CR LF, CR NUL and LF; one fixed with Backspace as 08h and 7Fh.
  std::string typed = "a1\r\n";
  typed += std::string("a2\r\0", 4);
  typed += "a3\n";
  typed += "a4x\b\r";
  typed += "a5y\x7F\r";
  typed += NumberedAnswers(23, 6, "\r\n");
  session.Send(typed);
  ASSERT_TRUE(session.WaitForText(20, "Press Enter"));
  session.Send("\r\n");
  ASSERT_TRUE(session.WaitForText(25, "Press Enter"));
  session.Send("\r\n");
  ASSERT_TRUE(session.WaitForMenu());
  EXPECT_EQ(ReadFile(session.directory() + "/ZOQ-MEM.APP"),
            ReadFile(FixturePath("member_numbered.app")));
}

TEST(Door, PipesServeAsTheLineToo) {
  SessionOptions options = Door();
  options.socket = false;
  options.pipes = true;
  PtySession session(options);
  ASSERT_TRUE(session.WaitForMenu());
  EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "");
  session.Send("\x1B[A\x1B[A\x1B[A\x1B[A");     // Up: nothing above row 8
  session.Send("8" + DownsToQuit() + "\n");  // Enter as LF on Quit Program
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.screen().RowText(8), std::string(80, ' '));
}

TEST(Door, CtrlCOnTheLineIsCtrlBreak) {
  PtySession session(Door());
  ASSERT_TRUE(session.WaitForMenu());
  session.Send("\x03");
  EXPECT_EQ(session.WaitForExit(), 255);
  EXPECT_NE(session.screen().RowText(8).find("^C"), std::string::npos);
}

TEST(Door, TheEndOfInputIsAHangUpAndWritesNoFile) {
  PtySession session(Door());
  ASSERT_TRUE(session.WaitForMenu());
  session.Send("2\rhalf an answer");
  ASSERT_TRUE(session.WaitFor(
      [](const VTermScreenModel& s) { return s.RowText(2).find("half") != std::string::npos; }));
  session.CloseTerminal();
  auto start = std::chrono::steady_clock::now();
  while (session.Running() && std::chrono::steady_clock::now() - start < 1s) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(session.Running());
  EXPECT_TRUE(std::filesystem::is_empty(session.directory()));
}

}  // namespace
}  // namespace zoq
