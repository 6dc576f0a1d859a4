#include "console/console.h"

#include <gtest/gtest.h>

#include "support/fake_link.h"

namespace zoq {
namespace {

using testing::FakeLink;
using Ms = std::chrono::milliseconds;

std::string Text(const Screen& s, int column, int row, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c)
    text.push_back(static_cast<char>(s.At(c, row).glyph));
  return text;
}

int EndStatus(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return -1;
}

TEST(ReadLine, TypesEditsAndReturnsTheLine) {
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
  link.Type("abc\x1B").Type("def\r", Ms(200));
  Console console(link, OutputProfile::kUtf8);
  console.MoveCursor(1, 1);
  EXPECT_EQ(console.ReadLine(), "def");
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
  EXPECT_EQ(console.screen().At(46, 2).glyph, 'x');
  EXPECT_EQ(console.screen().At(47, 2).glyph, ' ');
}

TEST(ReadLine, BackspaceNeverGoesBackToAnEarlierRow) {
  FakeLink link;
  link.Type("abc\b\b\b\r");  // a at (79,3), b at (80,3), c at (1,4)
  Console console(link, OutputProfile::kUtf8);
  console.MoveCursor(79, 3);
  EXPECT_EQ(console.ReadLine(), "");
  const Screen& s = console.screen();
  EXPECT_EQ(s.At(1, 4).glyph, ' ') << "c rubbed out";
  EXPECT_EQ(s.At(80, 3).glyph, 'b') << "stays visible on the row above";
  EXPECT_EQ(s.At(79, 3).glyph, 'a');
  EXPECT_EQ(s.row(), 5);
}

TEST(ReadLine, BackspaceLeavesABlankWhereTheCharacterWas) {
  FakeLink link;
  link.Type("ab\b");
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
  EXPECT_EQ(console.GetKey(), 0x50);
  EXPECT_EQ(console.GetKey(), 'x');
}

TEST(GetKey, ALoneEscArrivesAfterItsPause) {
  FakeLink link;
  link.Type("\x1B");
  link.HangUpAtEnd(false);
  Console console(link, OutputProfile::kUtf8);
  EXPECT_EQ(console.GetKey(), 0x1B);
}

TEST(Pause, WaitsItsTimeAndKeepsTheKeysTypedMeanwhile) {
  FakeLink link;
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
  console.MoveCursor(3, 3);
  console.SetTextColour(4);
  EXPECT_EQ(EndStatus([&] { console.WriteText("x"); }), 255);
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
  console.WriteText("x");
  EXPECT_EQ(EndStatus([&] { console.GetKey(); }), 255);
}

TEST(RunTimeError, TheReportStandsAtTheCursorAndItsNumberIsTheStatus) {
  FakeLink link;
  Console console(link, OutputProfile::kUtf8);
  console.MoveCursor(1, 20);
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
  EXPECT_TRUE(link.sends().empty());
  console.GetKey();
  EXPECT_EQ(link.sends().size(), 1u);
}

}  // namespace
}  // namespace zoq
