/*
 * Drives a Console over a FakeLink, which plays scripted keys and events on a clock of its own and
 * records what is sent, so that timing can be checked exactly. Keys come in through GetKey and
 * ReadLine, writes change the screen model first, and bytes go out when the console comes to wait.
 * A session's end travels as a ProgramEnd exception carrying the status, which EndStatus turns
 * into a number. A script has to be in place before the call that reads it, since that call runs
 * until the script satisfies or ends it.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "door/session.h"
#include "line/telnet.h"
#include "line/telnet_link.h"
#include "support/fake_link.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using testing::FakeLink;
using Ms = std::chrono::milliseconds;

// Takes a start column and a length, and returns the cells as CP437 bytes with their blanks kept.
std::string Text(const Screen& s, int column, int row, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c)
    text.push_back(static_cast<char>(s.At(c, row).glyph));
  return text;
}

// Returns -1 when the body comes back normally, which no expected status here equals. Other
// exceptions, a RunTimeError among them, pass through and fail the test.
int EndStatus(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return -1;
}

TEST(ReadLine, TypesEditsAndReturnsTheLine) {
  // In the backspace case both 08h and 7Fh erase: "helq" loses the q and then the l, and "llo"
  // completes "hello". In the last case two UTF-8 sequences of two and three bytes become one
  // CP437 byte each.
  struct Case {
    const char* name;
    std::string typed;
    std::string line;
  } cases[] = {
      {"plain", "hello\r", "hello"},
      {"empty", "\r", ""},
      {"backspace", "helq\b\x7Fllo\r", "hello"},
      {"backspace on nothing", "\b\bok\r", "ok"},
      {"extended keys ignored, scan code and all", "a\x1B[Hb\x1B[Pc\x1BOA\r", "abc"},
      {"control codes ignored",
       "a\x01\x09\x1A"
       "b\r",
       "ab"},
      {"blanks kept", "  x  \r", "  x  "},
      {"cp437 upper half", "\xC3\xA9\xE2\x94\x80\r", "\x82\xC4"},
  };
  for (const Case& c : cases) {
    FakeLink link;
    link.Type(c.typed, Ms(200));  // after an Esc has timed out
    Console console(link, OutputProfile::kUtf8);
    EXPECT_EQ(console.ReadLine(), c.line) << c.name;
  }
}

TEST(ReadLine, EscRemovesTheWholeLine) {
  FakeLink link;
  // The 200 ms before "def" let the Esc stand as a key by itself and not as the start of a
  // sequence.
  link.Type("abc\x1B").Type("def\r", Ms(200));
  Console console(link, OutputProfile::kUtf8);
  console.MoveCursor(1, 1);
  EXPECT_EQ(console.ReadLine(), "def");
  // The new text begins at column 1 again, so the Esc took the cursor back as well as emptying the
  // line.
  EXPECT_EQ(Text(console.screen(), 1, 1, 4), "def ");
}

TEST(ReadLine, TheEchoAppearsAtTheCursorInTheCurrentColourAndEnterGoesToTheNextRow) {
  FakeLink link;
  link.Type("abc\r");
  Console console(link, OutputProfile::kUtf8);
  console.MoveCursor(13, 2);
  console.SetTextColour(10);
  console.ReadLine();
  EXPECT_EQ(Text(console.screen(), 13, 2, 3), "abc");
  EXPECT_EQ(console.screen().At(14, 2).colour, 10);
  EXPECT_EQ(console.screen().column(), 1);
  EXPECT_EQ(console.screen().row(), 3);
}

TEST(ReadLine, The127thCharacterIsIgnored) {
  FakeLink link;
  link.Type(std::string(130, 'x') + "\r");
  Console console(link, OutputProfile::kUtf8);
  console.MoveCursor(1, 1);
  EXPECT_EQ(console.ReadLine(), std::string(126, 'x'));
  // The 126 characters fill the 80 columns of row 1 and 46 of row 2; column 47 would hold the
  // 127th.
  EXPECT_EQ(console.screen().At(46, 2).glyph, 'x');
  EXPECT_EQ(console.screen().At(47, 2).glyph, ' ');
}

TEST(ReadLine, BackspaceNeverGoesBackToAnEarlierRow) {
  FakeLink link;
  link.Type("abc\b\b\b\r");  // a at (79,3), b at (80,3), c at (1,4)
  Console console(link, OutputProfile::kUtf8);
  console.MoveCursor(79, 3);
  // The three backspaces empty the line although two of its characters remain on the screen: what
  // is returned follows the keys, not the cells.
  EXPECT_EQ(console.ReadLine(), "");
  const Screen& s = console.screen();
  EXPECT_EQ(s.At(1, 4).glyph, ' ') << "c rubbed out";
  EXPECT_EQ(s.At(80, 3).glyph, 'b') << "stays visible on the row above";
  EXPECT_EQ(s.At(79, 3).glyph, 'a');
  // The cursor stayed on row 4 through the backspaces, so Enter takes it to row 5.
  EXPECT_EQ(s.row(), 5);
}

TEST(ReadLine, BackspaceLeavesABlankWhereTheCharacterWas) {
  FakeLink link;
  link.Type("ab\b");
  // There is no Enter in the script, so the hang-up is what ends the read and leaves the
  // half-edited line to be looked at.
  link.HangUpAtEnd(true);
  Console console(link, OutputProfile::kUtf8);
  console.MoveCursor(10, 10);
  EXPECT_EQ(EndStatus([&] { console.ReadLine(); }), 255);
  EXPECT_EQ(Text(console.screen(), 10, 10, 3), "a  ");
  EXPECT_EQ(console.screen().column(), 11);
}

TEST(GetKey, AnExtendedKeyIsZeroThenItsScanCode) {
  FakeLink link;
  link.Type("\x1B[Bx");
  Console console(link, OutputProfile::kUtf8);
  EXPECT_EQ(console.GetKey(), 0);
  // 50h is the PC's scan code for the Down arrow, which the terminal sent as Esc [ B.
  EXPECT_EQ(console.GetKey(), 0x50);
  EXPECT_EQ(console.GetKey(), 'x');
}

TEST(GetKey, ALoneEscArrivesAfterItsPause) {
  FakeLink link;
  link.Type("\x1B");
  // The line has to stay open here, or its end could come before the pause that makes the Esc a
  // key.
  link.HangUpAtEnd(false);
  Console console(link, OutputProfile::kUtf8);
  EXPECT_EQ(console.GetKey(), 0x1B);
}

TEST(Pause, WaitsItsTimeAndKeepsTheKeysTypedMeanwhile) {
  FakeLink link;
  // The delays add up, so the keys come at 10 and 20 ms, well inside the 50 ms, and must not cut
  // the pause short.
  link.Type("2", Ms(10)).Type("\x1B[A", Ms(10));
  Console console(link, OutputProfile::kUtf8);
  console.Pause(50);
  EXPECT_EQ(link.elapsed(), Ms(50));
  EXPECT_EQ(console.GetKey(), '2');
  EXPECT_EQ(console.GetKey(), 0);
  EXPECT_EQ(console.GetKey(), 0x48);
}

TEST(CtrlBreak, EndsWithCaretCAndStatus255DiscardingTypeAhead) {
  FakeLink link;
  // The string is split because the c and d would otherwise be read as further digits of the hex
  // escape.
  link.Type(
      "ab\x03"
      "cd\r");
  Console console(link, OutputProfile::kUtf8);
  console.MoveCursor(5, 7);
  EXPECT_EQ(EndStatus([&] { console.ReadLine(); }), 255);
  EXPECT_EQ(Text(console.screen(), 5, 7, 2), "^C") << "type-ahead before it never echoed";
  EXPECT_EQ(console.screen().column(), 1);
  EXPECT_EQ(console.screen().row(), 8);
}

TEST(CtrlBreak, TypedDuringAPauseActsAtTheNextScreenWrite) {
  FakeLink link;
  link.Type("\x03", Ms(10));
  Console console(link, OutputProfile::kUtf8);
  console.Pause(50);
  // These two calls stand outside EndStatus: an end thrown by either would escape and fail the
  // test, so the break must wait for the write.
  console.MoveCursor(3, 3);
  console.SetTextColour(4);
  EXPECT_EQ(EndStatus([&] { console.WriteText("x"); }), 255);
  // The blank after ^C shows that the x was not drawn.
  EXPECT_EQ(Text(console.screen(), 3, 3, 3), "^C ");
}

TEST(CtrlBreak, SigintFromOutsideActsLikeCtrlC) {
  FakeLink link;
  Console console(link, OutputProfile::kUtf8);
  link.Raise(LinkEvent::kInterrupt);
  EXPECT_EQ(EndStatus([&] { console.WriteChar('x'); }), 255);
  EXPECT_EQ(console.screen().At(1, 1).glyph, '^');
}

TEST(HangUp, EndsAtOnceWithStatus255AndSendsNothingMore) {
  for (LinkEvent event : {LinkEvent::kHangUp, LinkEvent::kTerminate}) {
    FakeLink link;
    link.Type("ab").Event(event);
    Console console(link, OutputProfile::kUtf8);
    EXPECT_EQ(EndStatus([&] { console.ReadLine(); }), 255);
    std::string sent = link.output();
    console.WriteText("never shown");  // not reached in the program; nothing is sent anyway
    EXPECT_EQ(link.output(), sent);
  }
}

TEST(HangUp, AFailedSendEndsTheProgramLikeAHangUp) {
  FakeLink link;
  link.FailSendsAfter(0);
  Console console(link, OutputProfile::kUtf8);
  // The write returns normally because nothing is sent yet; the failure comes with the flush that
  // GetKey makes before it waits.
  console.WriteText("x");
  EXPECT_EQ(EndStatus([&] { console.GetKey(); }), 255);
}

TEST(RunTimeError, TheReportStandsAtTheCursorAndItsNumberIsTheStatus) {
  FakeLink link;
  Console console(link, OutputProfile::kUtf8);
  console.MoveCursor(1, 20);
  // Stop returns the error's number as the status. The report gives that number in three decimal
  // digits and the address as two groups of four hex digits.
  EXPECT_EQ(console.Stop(RunTimeError{5, 0x2, 0x11}), 5);
  EXPECT_EQ(Text(console.screen(), 1, 20, 32), "Runtime error 005 at 0002:0011. ");
  EXPECT_EQ(console.screen().row(), 21);
  EXPECT_EQ(console.screen().column(), 1);
}

TEST(Console, FlushesOnlyBeforeItWaits) {
  FakeLink link;
  link.Type("x");
  Console console(link, OutputProfile::kUtf8);
  console.WriteText("one");
  console.WriteText("two");
  // Both texts are still held back at this point, and the wait below sends them together.
  EXPECT_TRUE(link.sends().empty());
  console.GetKey();
  EXPECT_EQ(link.sends().size(), 1u);
}

// A reader who stops reading stalls the line, never the program: every end acts as promptly
// as otherwise, there is nobody to read a last word, and the status is 255.
TEST(StuckOutput, EveryEndActsAndNoLastWordIsSent) {
  using namespace telnet;
  const std::string ip{static_cast<char>(kIac), static_cast<char>(kIp)};
  // Each ends_by allows 600 ms after the moment that ends the session: an event at 300 ms gives
  // 900, the idle limit of 0.05 minutes, or 3000 ms, gives 3600, and 2000 ms of time left gives
  // 2600.
  struct Case {
    const char* name;
    std::function<void(FakeLink&)> script;
    bool telnet;
    Ms ends_by;
    std::string last_word;  // what a reader would have been told
    std::optional<Ms> time_left = std::nullopt;
  } cases[] = {
      {"Ctrl-C", [](FakeLink& l) { l.Type("\x03", Ms(300)); }, false, Ms(900), "^C"},
      {"IAC IP", [&](FakeLink& l) { l.Type(ip, Ms(300)); }, true, Ms(900), "^C"},
      {"SIGINT", [](FakeLink& l) { l.Event(LinkEvent::kInterrupt, Ms(300)); }, false, Ms(900),
       "^C"},
      {"SIGTERM", [](FakeLink& l) { l.Event(LinkEvent::kTerminate, Ms(300)); }, false, Ms(900),
       "ffff"},
      {"the idle limit", [](FakeLink&) {}, false, Ms(3600), "goodbye"},
      {"the time left, keys still coming",
       [](FakeLink& l) {
         // A key every 100 ms for four seconds keeps the idle limit from coming before the time
         // runs out.
         for (int i = 0; i < 40; ++i) l.Type("x", Ms(100));
       },
       false, Ms(2600), "time is up", Ms(2000)},
  };
  for (const Case& c : cases) {
    FakeLink line;
    line.HangUpAtEnd(false);
    c.script(line);
    // The line takes ten bytes and then no more, so the first frame sticks partway.
    line.StallAfter(10);
    TelnetLink telnet(line);
    // The cast gives both branches the common type Link. The telnet layer is needed where the
    // break comes as a command to be decoded.
    Link& link = c.telnet ? static_cast<Link&>(telnet) : line;
    Console console(link, OutputProfile::kUtf8);
    std::optional<Clock::time_point> time_up;
    // The test line's clock starts at the epoch of Clock, so the time left is counted from there.
    if (c.time_left) time_up = Clock::time_point{} + *c.time_left;
    const Session session(Minutes{0.05, "0.05"}, time_up);
    console.SetLimits(&session);
    // Far more text than ten bytes, so the stall is sure to fall within the first frame.
    console.WriteText(std::string(1500, 'f'));
    EXPECT_EQ(EndStatus([&] { console.ReadLine(); }), 255) << c.name;
    EXPECT_LE(line.elapsed(), c.ends_by) << c.name << ": within the patience of an ending";
    EXPECT_EQ(line.output().size(), 10u) << c.name << ": the reader took no more";
    // sends() also counts what was offered and not taken, which is how a second send can exist
    // while the output stays at ten bytes.
    ASSERT_EQ(line.sends().size(), 2u) << c.name << ": the stuck frame, then the modes back";
    EXPECT_EQ(line.sends()[1].find(c.last_word), std::string::npos)
        << c.name << ": only the modes given back follow the stuck frame";
  }
}

// While the line has not taken the last frame nothing more is sent; once it has, one
// difference brings the terminal to the newest screen.
TEST(StuckOutput, TheScreenIsAFrameNotAQueue) {
  FakeLink link;
  link.HangUpAtEnd(false);
  // The stall lasts until 1000 ms. Row 1 goes out at 0 ms, rows 2 to 6 share the one difference,
  // and rows 7 to 10 take a send each, which makes six.
  link.StallAfter(4, Clock::time_point{} + Ms(1000));
  Console console(link, OutputProfile::kUtf8);
  for (int i = 1; i <= 10; ++i) {
    console.MoveCursor(1, i);
    console.WriteText("row " + std::to_string(i));
    console.Pause(200);
  }
  EXPECT_EQ(link.sends().size(), 6u) << "one frame, one difference after the stall, four more";
  testing::VTermScreenModel terminal(OutputProfile::kUtf8);
  // A separate terminal model reads the bytes in order, so a difference worked out against the
  // wrong earlier screen would show as wrong text.
  terminal.Feed(link.output());
  for (int i = 1; i <= 10; ++i) {
    const std::string text = "row " + std::to_string(i);
    EXPECT_EQ(terminal.RowText(i).substr(0, text.size()), text);
  }
}

}  // namespace
}  // namespace zoq
