// The built program in a real pseudo-terminal, its screen read back through libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include "support/pty_session.h"
#include "support/vterm_screen.h"
#include "support/app_run.h"

namespace zoq {
namespace {

using namespace zoq::testing;
using namespace std::chrono_literals;

// One fixture serves both locales: the bytes on the wire differ between UTF-8 and CP437, but the
// cells they decode to must not.
TEST(MenuScreen, TheFinishedTitleScreenMatchesCellByCellInBothProfiles) {
  for (const char* locale : {"C.UTF-8", "C"}) {
    SessionOptions options;
    options.locale = locale;
    PtySession session(options);
    // A menu that never appears leaves the test here, so the message carries the cell differences
    // that the check below would have shown.
    ASSERT_TRUE(session.WaitForMenu())
        << locale << "\n"
        << CompareWithFixture(session.screen(), LoadFixture("menu.screen"));
    EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "") << locale;
  }
}

TEST(MenuScreen, TitleAndVersionAreDarkGreyBeforeTheFirstLetterIsRecoloured) {
  PtySession session;
  ASSERT_TRUE(session.WaitForMenu());
  // What the program sent, shown on a terminal of its own a byte at a time, up to the moment
  // both the title and the version line are whole: whatever order they were drawn in, and
  // whatever the timing of the reads, every letter is dark grey then.
  const std::string& raw = session.raw_output();
  VTermScreenModel before(OutputProfile::kUtf8);
  std::size_t fed = 0;
  // One byte at a time, because a larger piece could run on into the recolouring before the two
  // rows are looked at. The loop ends either when both texts stand whole or when the output is
  // used up.
  while (fed < raw.size() && (before.RowText(4).find("ZoQ Application Generator") == std::string::npos ||
                              before.RowText(5).find("version 1.1") == std::string::npos)) {
    before.Feed(raw.substr(fed++, 1));
  }
  // If the bytes ran out, fed equals raw.size(). A true match leaves bytes over, since the menu is
  // drawn later.
  ASSERT_LT(fed, raw.size()) << "the title and the version never stood whole";
  for (int row : {4, 5}) {
    for (int c = 1; c <= 80; ++c) {
      auto cell = before.At(c, row);
      // Blanks are passed over: the colour of an empty cell says nothing about the letters.
      if (cell.glyph != U' ') {
        EXPECT_EQ(cell.colour, 8) << "(" << c << "," << row << ")";
      }
    }
  }
  EXPECT_NE(before.RowText(4).find("ZoQ Application Generator"), std::string::npos);
  // Column 17, row 7 is the box's top left corner once the menu is complete.
  EXPECT_EQ(before.At(17, 7).glyph, U' ') << "the box comes after the animation";
}

TEST(MenuScreen, TheMarkerMovesWithArrowsDigitsAndLettersAndStaysAtTheEnds) {
  PtySession session;
  ASSERT_TRUE(session.WaitForMenu(kFirstMenuRow));
  session.Send("\x1B[A");  // Up on the first row: nothing moves
  const char* const downs[] = {"\x1B[B", "2", "P", "\x1BOB"};
  for (int row = kFirstMenuRow + 1; row <= kQuitRow; ++row) {
    // The four forms of Down take turns: the first step uses entry 0, the fifth entry 0 again.
    // Waiting for the marker after each key pins a form that moves it by no row, or by two, to its
    // own step.
    session.Send(downs[(row - kFirstMenuRow - 1) % std::size(downs)]);
    ASSERT_TRUE(session.WaitForMenu(row));
  }
  // There is no move to wait for here. The 8 that follows must land one row above Quit Program,
  // which it would not do had this key wrapped round to the top.
  session.Send("2");  // nothing below Quit Program
  session.Send("8");
  ASSERT_TRUE(session.WaitForMenu(kQuitRow - 1));
  session.Send("H");
  ASSERT_TRUE(session.WaitForMenu(kQuitRow - 2));
  session.Send("\x1Bm");  // Alt+M: scan code 32h, like "2"
  ASSERT_TRUE(session.WaitForMenu(kQuitRow - 1));
  // Looks at every menu row, so that a marker left behind on a row it has moved away from is
  // caught as well.
  for (int row = kFirstMenuRow; row <= kQuitRow; ++row) {
    EXPECT_EQ(session.screen().At(kMarkerColumn, row).glyph, row == kQuitRow - 1 ? U'∙' : U' ')
        << row;
  }
  EXPECT_EQ(session.screen().At(kMarkerColumn, kQuitRow - 1).colour, 10);
}

TEST(MenuScreen, KeysTypedDuringTheAnimationAreActedOnInOrder) {
  PtySession session;
  ASSERT_TRUE(session.WaitForText(4, "ZoQ"));
  // From row 8 these go to 9, 10, 11 and back to 10. Were the 8 taken first, it would be lost at
  // the top row and the marker would end on 11.
  session.Send("22P8");
  ASSERT_TRUE(session.WaitForMenu(10));
}

// The program's pid when a shell runs it in the foreground.
pid_t ChildOf(pid_t parent) {
  // Gives up after about a second, 500 tries 2 ms apart.
  for (int tries = 0; tries < 500; ++tries) {
    // Opened afresh on each try, since the kernel makes up the list when it is read. It covers the
    // children of one thread, the shell's main one.
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    pid_t child = 0;
    // Reading a number fails on an empty list, which means another try; otherwise the first child
    // is taken.
    if (children >> child) return child;
    std::this_thread::sleep_for(2ms);
  }
  return -1;
}

TEST(MenuScreen, QuitClearsTheScreenAndExitsWithZero) {
  PtySession session;
  ASSERT_TRUE(session.WaitForMenu());
  session.Send(DownsToQuit() + "\r");
  EXPECT_EQ(session.WaitForExit(), 0);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(session.screen().RowText(r), std::string(80, ' ')) << r;
  EXPECT_EQ(session.screen().cursor_column(), 1);
  EXPECT_EQ(session.screen().cursor_row(), 1);
}

// Where the last of two settings stands in what the program sent: the terminal keeps that one.
bool LastIs(const std::string& output, const std::string& wanted, const std::string& other) {
  const auto w = output.rfind(wanted), o = output.rfind(other);
  // The other setting may be missing altogether. That needs its own test, because npos is the
  // largest value and w > o would then be false.
  return w != std::string::npos && (o == std::string::npos || w > o);
}

// The terminal's modes are what they were, however the program ended, in a window bigger than
// the program's: the scroll region and autowrap too.
TEST(MenuScreen, EveryEndGivesTheTerminalBackAsItWas) {
  struct Ending {
    // The pid handed to end is the program's, not the session's own, which is the shell's here. A
    // null end means that the program stops by itself, so no menu is waited for.
    const char* name;
    std::function<void(PtySession&, pid_t)> end;
    int status;
    std::string input = "";  // a redirection of the program's standard input
  } endings[] = {
      {"quit", [](PtySession& s, pid_t) { s.Send("8" + DownsToQuit() + "\r"); }, 0},
      {"ctrl-c", [](PtySession& s, pid_t) { s.Send("\x03"); }, 255},
      {"sigint", [](PtySession&, pid_t p) { kill(p, SIGINT); }, 255},
      {"sigterm", [](PtySession&, pid_t p) { kill(p, SIGTERM); }, 255},
      {"sighup, terminal still there", [](PtySession&, pid_t p) { kill(p, SIGHUP); }, 255},
      {"sigquit", [](PtySession&, pid_t p) { kill(p, SIGQUIT); }, 255},
      {"sigusr1", [](PtySession&, pid_t p) { kill(p, SIGUSR1); }, 255},
      {"sigusr2", [](PtySession&, pid_t p) { kill(p, SIGUSR2); }, 255},
      {"sigalrm", [](PtySession&, pid_t p) { kill(p, SIGALRM); }, 255},
      {"a crash", [](PtySession&, pid_t p) { kill(p, SIGSEGV); }, 128 + SIGSEGV},
      {"run-time error", [](PtySession& s, pid_t) { s.Send("2\r" + std::string(23, '\r')); }, 5},
      // Without the character-set probe, which would meet the end first, before any mode is set.
      {"end of input", nullptr, 255, " --charset=utf8 </dev/null"},
  };
  for (const Ending& ending : endings) {
    const std::string dir = MakeTemporaryDirectory();
    // The directory stands where the member file should go, which is what brings about the ending
    // with run-time error 5. The other endings never get as far as writing.
    mkdir((dir + "/ZOQ-MEM.APP").c_str(), 0755);
    SessionOptions options;
    options.directory = dir;
    options.columns = 120;
    options.rows = 40;
    // No core file, and the sanitizers' own handler of a crash out of the way.
    options.command = {"/bin/sh", "-c",
                       "stty -g > before; ulimit -c 0; ASAN_OPTIONS=handle_segv=0 " +
                           ProgramPath() + ending.input + "; echo $? > status; stty -g > after"};
    {
      PtySession session(options);
      if (ending.end) {
        ASSERT_TRUE(session.WaitForMenu()) << ending.name;
        ending.end(session, ChildOf(session.pid()));
      }
      // This is the shell's status, that of its last stty. The program's own goes through the
      // status file.
      EXPECT_EQ(session.WaitForExit(), 0) << ending.name;
      EXPECT_TRUE(LastIs(session.raw_output(), "\x1B[r", "\x1B[;25r")) << ending.name;
      EXPECT_TRUE(LastIs(session.raw_output(), "\x1B[?7h", "\x1B[?7l")) << ending.name;
    }
    // A shell reports death by a signal as 128 plus its number, so an unhandled SIGTERM would give
    // 143. The 255 shows that the program caught the signal and exited by itself.
    EXPECT_EQ(ReadFile(dir + "/status"), std::to_string(ending.status) + "\n") << ending.name;
    // stty -g puts all the line settings into one string, so a single changed mode makes the two
    // files differ.
    EXPECT_EQ(ReadFile(dir + "/before"), ReadFile(dir + "/after")) << ending.name;
    RemoveDirectory(dir);
  }
}

TEST(MenuScreen, CtrlCAtTheMenuWritesCaretCAndExitsWith255) {
  PtySession session;
  ASSERT_TRUE(session.WaitForMenu());
  session.Send("\x03");
  EXPECT_EQ(session.WaitForExit(), 255);
  // The ^C comes directly after the marker on the first menu row, and the cursor then goes to the
  // start of the next line.
  EXPECT_NE(session.screen().RowText(8).find("[∙^C"), std::string::npos);
  EXPECT_EQ(session.screen().cursor_row(), 9);
  EXPECT_EQ(session.screen().cursor_column(), 1);
}

TEST(MenuScreen, SigintFromOutsideIsCtrlBreakToo) {
  PtySession session;
  ASSERT_TRUE(session.WaitForMenu());
  session.Signal(SIGINT);
  EXPECT_EQ(session.WaitForExit(), 255);
  EXPECT_NE(session.screen().RowText(8).find("^C"), std::string::npos);
}

TEST(MenuScreen, AHangUpEndsTheProgramWithinASecond) {
  for (bool during_animation : {false, true}) {
    PtySession session;
    if (during_animation) {
      ASSERT_TRUE(session.WaitForText(4, "ZoQ"));
    } else {
      ASSERT_TRUE(session.WaitForMenu());
    }
    session.CloseTerminal();
    auto start = std::chrono::steady_clock::now();
    // Leaves as soon as the program is gone; the check after the loop tells that from a deadline
    // that ran out.
    while (session.Running() && std::chrono::steady_clock::now() - start < 1s) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(session.Running()) << (during_animation ? "during the animation" : "at the menu");
  }
}

TEST(MenuScreen, SigtermEndsTheProgramAndGivesTheTerminalBack) {
  PtySession session;
  ASSERT_TRUE(session.WaitForMenu());
  session.Signal(SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 255);
  // Searched for as one string: the scroll region is reset and autowrap is switched on directly
  // after it.
  EXPECT_NE(session.raw_output().find("\x1B[r\x1B[?7h"), std::string::npos);
}

TEST(MenuScreen, TheCLocaleSendsCp437BytesAndNoUtf8) {
  SessionOptions options;
  options.locale = "C";
  PtySession session(options);
  ASSERT_TRUE(session.WaitForMenu());
  const std::string& raw = session.raw_output();
  // F9h is the menu marker in CP437, and C4h below is the horizontal line of the box.
  EXPECT_NE(raw.find('\xF9'), std::string::npos);
  EXPECT_NE(raw.find('\xC4'), std::string::npos);
  EXPECT_EQ(raw.find("\xE2\x94\x80"), std::string::npos) << "no UTF-8 box drawing";
  // SGR 90 to 97 are the bright foreground colours, an extension to the basic 30 to 37.
  for (char bright = '0'; bright <= '7'; ++bright) {
    EXPECT_EQ(raw.find(std::string("\x1B[9") + bright + "m"), std::string::npos)
        << "SGR 9" << bright;
  }
  // Autowrap is such a mode, so in this locale it is neither switched off nor on.
  EXPECT_EQ(raw.find("\x1B[?"), std::string::npos) << "no private modes";
}

TEST(MenuScreen, ABiggerWindowShowsTheProgramInItsTopLeftCorner) {
  SessionOptions options;
  options.columns = 120;
  options.rows = 40;
  PtySession session(options);
  ASSERT_TRUE(session.WaitForMenu());
  // The same corner cell as in an 80 x 25 window: the picture is not centred.
  EXPECT_EQ(session.screen().At(17, 7).glyph, U'┌');
  EXPECT_EQ(session.screen().At(100, 30).glyph, U' ');
}

TEST(MenuScreen, AResizeRepaintsTheScreenFromTheModel) {
  PtySession session;
  ASSERT_TRUE(session.WaitForMenu());
  // Marks where the old output ends, since the first painting has already sent sequences like
  // those looked for below.
  const std::size_t before = session.raw_output().size();
  session.Resize(100, 30);
  ASSERT_TRUE(session.WaitFor([&](const VTermScreenModel&) {
    // A clear alone is no repaint, so a good amount of output must follow it. The 500 bytes may
    // still end in the middle of the picture, hence the second wait for the menu.
    return session.raw_output().find("\x1B[2J", before) != std::string::npos &&
           session.raw_output().size() > before + 500;
  }));
  ASSERT_TRUE(session.WaitForMenu());
  EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "");
  EXPECT_NE(session.raw_output().find("\x1B[;25r", before), std::string::npos)
      << "the scroll region is set again";
}

TEST(MenuScreen, ASmallerWindowIsRefusedWithAClearMessage) {
  SessionOptions options;
  options.columns = 70;
  options.rows = 20;
  PtySession session(options);
  EXPECT_EQ(session.WaitForExit(), 1);
  EXPECT_NE(session.raw_output().find("needs 80 x 25"), std::string::npos);
}

}  // namespace
}  // namespace zoq
