#include <gtest/gtest.h>

#include "driver/main_loop.h"
#include "support/app_run.h"
#include "support/fake_link.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using testing::FakeLink;
using testing::QuitKeys;
using Ms = std::chrono::milliseconds;

// Keys as GetKey delivers them: an arrow is 0 and then its scan code.
constexpr char kDown[] = {0, 0x50};
constexpr char kUp[] = {0, 0x48};

struct Dispatch {
  int row;
  std::optional<ApplicationKind> run;
  bool quit;
};

Dispatch Walk(std::string_view keys) {
  int row = kFirstMenuRow;
  for (char key : keys) {
    MenuStep step = MenuTransition(row, static_cast<std::uint8_t>(key));
    if (step.run || step.quit) return {step.row, step.run, step.quit};
    row = step.row;
  }
  return {row, std::nullopt, false};
}

TEST(Menu, KeyScriptsEndOnTheirRowOrDispatch) {
  using K = ApplicationKind;
  struct Case {
    std::string keys;
    Dispatch expected;
  } cases[] = {
      {"", {8, {}, false}},
      {"8H", {8, {}, false}},  // nothing above row 8
      {std::string(kUp, 2), {8, {}, false}},
      {"2", {9, {}, false}},
      {"P", {9, {}, false}},
      {std::string(kDown, 2), {9, {}, false}},
      {QuitKeys().substr(0, QuitKeys().size() - 1) + "222", {kQuitRow, {}, false}},  // held
      {QuitKeys().substr(0, QuitKeys().size() - 1) + "P" + std::string(kDown, 2),
       {kQuitRow, {}, false}},
      {QuitKeys().substr(0, QuitKeys().size() - 1) + "8", {kQuitRow - 1, {}, false}},
      {"222H", {10, {}, false}},
      {"ph\x1B \t\x03"
       "4",
       {8, {}, false}},  // lower case and the rest: nothing
      {std::string("\0\x3B\0\x4B\0\x4D\0\x47", 8), {8, {}, false}},  // F1, Left, Right, Home
      {std::string("\0\x32", 2), {9, {}, false}},                    // Alt+M's scan code is "2"
      {"\r", {8, K::Artist, false}},
      {"2\r", {9, K::Member, false}},
      {"22\r", {10, K::Courier, false}},
      {"222\r", {11, K::DistroSite, false}},
      {QuitKeys(), {kQuitRow, {}, true}},
      {"22222228888888\r", {8, K::Artist, false}},
  };
  for (K kind : testing::AllKinds()) {  // a kind of its own beside these too
    const Dispatch d = Walk(std::string(testing::MenuRowOf(kind) - kFirstMenuRow, '2') + "\r");
    EXPECT_EQ(d.run, kind) << testing::FixtureStem(kind);
  }
  for (const Case& c : cases) {
    Dispatch d = Walk(c.keys);
    EXPECT_EQ(d.row, c.expected.row) << c.keys;
    EXPECT_EQ(d.run, c.expected.run) << c.keys;
    EXPECT_EQ(d.quit, c.expected.quit) << c.keys;
  }
}

TEST(Menu, QuitLeavesABlankScreenTheCursorHomeColour7AndStatus0) {
  FakeLink link;
  link.Type(QuitKeys());
  EXPECT_EQ(RunProgram(link, {.profile = OutputProfile::kUtf8}), 0);
  // After the last erase nothing is drawn: only control sequences (colour, modes, cursor).
  const std::string& sent = link.output();
  std::size_t last_erase = std::string::npos;  // of the screen, or below a homed cursor
  for (const char* erase : {"\x1B[2J", "\x1B[J"}) {
    const std::size_t at = sent.rfind(erase);
    if (at != std::string::npos && (last_erase == std::string::npos || at > last_erase))
      last_erase = at;
  }
  ASSERT_NE(last_erase, std::string::npos);
  ASSERT_GT(last_erase, sent.find("\x1B[2J")) << "the title's erase is not Quit's";
  std::string after = sent.substr(last_erase);
  for (std::size_t at = 0; (at = after.find('\x1B')) != std::string::npos;) {
    const std::size_t end = after.find_first_of("ABCDGHJKdhlmr", at + 2);
    after.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  EXPECT_EQ(after, "") << "drawn after Quit's erase";
}

TEST(Menu, TheMarkerMovesOneRowPerKeyAndExactlyOneSlotShowsIt) {
  FakeLink link;
  link.Type("2");
  Console console(link, OutputProfile::kUtf8);
  try {
    MainLoop(console, std::nullopt);
  } catch (const ProgramEnd&) {
  }
  const Screen& s = console.screen();
  for (int row = 8; row <= 12; ++row) {
    EXPECT_EQ(s.At(20, row).glyph, row == 9 ? 0xF9 : ' ') << row;
  }
  EXPECT_EQ(s.At(20, 9).colour, 10);
  EXPECT_EQ(s.column(), 21);
  EXPECT_EQ(s.row(), 9);
}

TEST(Menu, KeysTypedDuringTheAnimationAreActedOnAfterIt) {
  FakeLink link;
  link.Type(std::string("\x1B[B\r"), Ms(100));  // Down and Enter while the title is drawn
  Console console(link, OutputProfile::kUtf8);
  try {
    MainLoop(console, std::nullopt);
  } catch (const ProgramEnd&) {
  }
  EXPECT_GE(link.elapsed(), Ms(33 * 50));
  // The member form is up, waiting on its first slot.
  EXPECT_EQ(console.screen().At(34, 1).glyph, 'M');
  EXPECT_EQ(console.screen().column(), 13);
  EXPECT_EQ(console.screen().row(), 2);
}

TEST(Menu, TheTitleIsGreyUntilItsLettersAreRecolouredOneByOne) {
  FakeLink link;
  link.HangUpAtEnd(true);
  Console console(link, OutputProfile::kUtf8);
  // The first send happens at the first pause: title and version all dark grey.
  try {
    MainLoop(console, std::nullopt);
  } catch (const ProgramEnd&) {
  }
  ASSERT_FALSE(link.sends().empty());
  // What the first send shows, in whatever order it was drawn.
  testing::VTermScreenModel shown(OutputProfile::kUtf8);
  shown.Feed(link.sends().front());
  EXPECT_NE(shown.RowText(4).find("ZoQ Application Generator"), std::string::npos);
  EXPECT_NE(shown.RowText(5).find("version 1.1"), std::string::npos);
  for (int row : {4, 5}) {
    for (int c = 1; c <= 80; ++c) {
      if (shown.At(c, row).glyph != U' ') {
        EXPECT_EQ(shown.At(c, row).colour, 8) << "no final colour yet at (" << c << "," << row << ")";
      }
    }
  }
}

}  // namespace
}  // namespace zoq
