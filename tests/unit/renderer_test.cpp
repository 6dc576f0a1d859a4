#include "console/renderer.h"

#include <gtest/gtest.h>

#include <random>

#include "console/console.h"
#include "console/cp437.h"
#include "driver/menu_screen.h"
#include "support/app_run.h"
#include "support/fake_link.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using testing::VTermScreenModel;

// The terminal shows exactly what the model holds: every glyph, the colour of every
// non-blank cell, the cursor.
void ExpectSame(const Screen& model, const VTermScreenModel& term, const std::string& where,
                OutputProfile profile) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = model.At(c, r);
      auto shown = term.At(c, r);
      // A BBS terminal gets no DEL: it is shown as a blank.
      bool blank = cell.glyph == 0 || (profile.encoding == Encoding::kCp437 && cell.glyph == 0x7F);
      char32_t want = blank ? U' ' : kCp437ToUnicode[cell.glyph];
      ASSERT_EQ(shown.glyph, want) << where << " at (" << c << "," << r << ")";
      if (!cell.IsBlank() && !blank) {
        int colour = cell.colour == kDefaultColour ? -1 : cell.colour;
        ASSERT_EQ(shown.colour, colour) << where << " colour at (" << c << "," << r << ")";
      }
    }
  }
  ASSERT_EQ(term.cursor_column(), model.column()) << where;
  ASSERT_EQ(term.cursor_row(), model.row()) << where;
}

class RendererProfiles : public ::testing::TestWithParam<OutputProfile> {};

// A host between the program and its caller that rewrites line ends, as BBS software does
// (ENiGMA turns every LF a door writes into CR LF).
std::string EachReplaced(const std::string& bytes, char from, std::string_view to) {
  std::string out;
  for (char b : bytes) b == from ? void(out += to) : out.push_back(b);
  return out;
}

// Random screen operations, rendered after each burst, must leave a real terminal emulator
// showing the model, whatever the cursor moves, colour changes, wraps and scrolls were; and
// the same behind a host that turns each LF, or each CR, into CR LF; and black drawn with
// every blank cell on a terminal that erases and scrolls in its own background is black in
// every cell (drawn as for one that erases in the pen's, it is not).
TEST_P(RendererProfiles, ATerminalEmulatorAlwaysShowsTheModel) {
  std::mt19937 random(12345);
  int erased_in_own_background = 0;
  for (int round = 0; round < 20; ++round) {
    Screen model;
    Renderer renderer(GetParam());
    VTermScreenModel term(GetParam());
    VTermScreenModel behind_lf_host(GetParam());
    VTermScreenModel behind_cr_host(GetParam());
    Renderer every_cell(GetParam(), Background::kBlackEveryCell);
    Renderer relying_on_erase(GetParam(), Background::kBlack);
    VTermScreenModel without_bce(GetParam()), relied_on(GetParam());
    without_bce.EraseInOwnBackground();
    relied_on.EraseInOwnBackground();
    auto feed = [&](const std::string& bytes) {
      term.Feed(bytes);
      behind_lf_host.Feed(EachReplaced(bytes, '\n', "\r\n"));
      behind_cr_host.Feed(EachReplaced(bytes, '\r', "\r\n"));
      without_bce.Feed(every_cell.Render(model));
      relied_on.Feed(relying_on_erase.Render(model));
    };
    for (int burst = 0; burst < 60; ++burst) {
      int ops = std::uniform_int_distribution<int>(1, 12)(random);
      for (int i = 0; i < ops; ++i) {
        switch (std::uniform_int_distribution<int>(0, 10)(random)) {
          case 0:
            model.MoveCursor(std::uniform_int_distribution<int>(1, 80)(random),
                             std::uniform_int_distribution<int>(1, 25)(random));
            break;
          case 1:
            model.SetColour(
                static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 15)(random)));
            break;
          case 2: model.NewLine(); break;
          case 3:
            if (std::uniform_int_distribution<int>(0, 30)(random) == 0) model.Clear();
            break;
          case 4:
            model.Write(std::string(std::uniform_int_distribution<int>(1, 90)(random), ' '));
            break;
          case 5: {
            // A scroll whose new bottom row is what the old one was.
            const std::string same = "row " + std::to_string(burst);
            model.MoveCursor(1, 25);
            model.Write(same);
            if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
              feed(renderer.Render(model));  // the old row shown first, or not
            }
            model.NewLine();
            model.MoveCursor(1, 25);
            model.Write(same);
            break;
          }
          default: {
            int length = std::uniform_int_distribution<int>(1, 40)(random);
            std::string text;
            for (int k = 0; k < length; ++k) {
              text.push_back(
                  static_cast<char>(std::uniform_int_distribution<int>(0x20, 0xFF)(random)));
            }
            model.Write(text);
          }
        }
      }
      feed(renderer.Render(model));
      const std::string where = "round " + std::to_string(round) + " burst " + std::to_string(burst);
      ExpectSame(model, term, where, GetParam());
      ExpectSame(model, behind_lf_host, where + " behind a host that turns LF into CR LF",
                 GetParam());
      ExpectSame(model, behind_cr_host, where + " behind a host that turns CR into CR LF",
                 GetParam());
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
          const testing::TermCell cell = without_bce.At(c, r);
          ASSERT_EQ(cell.background, 0) << where << " without BCE (" << c << "," << r << ")";
          ASSERT_EQ(cell.glyph, term.At(c, r).glyph) << where << " without BCE";
          erased_in_own_background += relied_on.At(c, r).background != 0;
        }
      }
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(erased_in_own_background, 0) << "the terminal without BCE is not one";
}

TEST_P(RendererProfiles, NothingChangedSendsNothing) {
  Screen model;
  model.Write("hello");
  Renderer renderer(GetParam());
  renderer.Render(model);
  EXPECT_EQ(renderer.Render(model), "");
}

TEST_P(RendererProfiles, AScrollIsSentAsLineFeedsOnTheLastRow) {
  Screen model;
  Renderer renderer(GetParam());
  model.MoveCursor(1, 10);
  model.Write("abc");
  model.MoveCursor(1, 25);
  renderer.Render(model);
  model.NewLine();
  model.NewLine();
  EXPECT_EQ(renderer.Render(model), "\n\n");
}

// At the start, and after the terminal was forgotten, the program cannot know the pen: an
// earlier program may have left bold, reverse or a background set, and none of it may stay.
TEST_P(RendererProfiles, TheTerminalIsRepaintedAfterItWasForgotten) {
  for (bool forgotten : {false, true}) {
    Screen model;
    Renderer renderer(GetParam());
    model.SetColour(4);
    model.Write("abc");
    model.MoveCursor(1, 2);
    model.SetColour(12);
    model.Write("def");
    if (forgotten) {
      renderer.Render(model);
      renderer.Invalidate();
    }
    VTermScreenModel term(GetParam());
    term.Feed("garbage \x1B[1;7;44meverywhere");
    term.Feed(renderer.Render(model));
    const std::string name = forgotten ? "after a repaint" : "at the start";
    ExpectSame(model, term, name, GetParam());
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        const testing::TermCell cell = term.At(c, r);
        ASSERT_EQ(cell.background, -1) << name << " (" << c << "," << r << ")";
        ASSERT_FALSE(cell.reverse) << name << " (" << c << "," << r << ")";
        ASSERT_EQ(cell.bold, !GetParam().bright_sgr && r == 2 && c <= 3)
            << name << " (" << c << "," << r << ")";
      }
    }
  }
}

// With a black background every cell of the title and of each form is black (set, not the
// terminal's default) and shows what it did; without one no background is ever set.
TEST_P(RendererProfiles, ABlackBackgroundCoversEveryCellOfEveryScreen) {
  std::vector<std::pair<std::string, Screen>> screens;
  {
    testing::FakeLink link;
    link.HangUpAtEnd(false);
    Console console(link, OutputProfile::kUtf8);
    DrawMenuScreen(console);
    screens.emplace_back("title", console.screen());
  }
  for (ApplicationKind kind : testing::AllKinds()) {
    screens.emplace_back(testing::FixtureStem(kind), testing::RunOneApplication(kind, "").screen);
  }
  for (Background background : {Background::kTerminal, Background::kBlack}) {
    const bool black = background == Background::kBlack;
    for (const auto& [name, model] : screens) {
      Renderer renderer(GetParam(), background);
      VTermScreenModel term(GetParam());
      term.Feed(renderer.Render(model));
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
          const testing::TermCell cell = term.At(c, r);
          const Cell& want = model.At(c, r);
          ASSERT_EQ(cell.background, black ? 0 : -1) << name << " (" << c << "," << r << ")";
          ASSERT_EQ(cell.glyph, want.IsBlank() ? U' ' : kCp437ToUnicode[want.glyph]) << name;
          if (!want.IsBlank()) {
            const int colour = want.colour == kDefaultColour ? (black ? 7 : -1) : want.colour;
            ASSERT_EQ(cell.colour, colour) << name << " (" << c << "," << r << ")";
          }
        }
      }
    }
  }
}

// Given back at the end, the terminal's own colours fill the last clear.
TEST_P(RendererProfiles, TheColoursGivenBackFillTheLastClear) {
  Screen model;
  Renderer renderer(GetParam(), Background::kBlack);
  model.SetColour(12);
  model.Write("menu");
  VTermScreenModel term(GetParam());
  term.Feed(renderer.Render(model));
  ASSERT_EQ(term.At(40, 10).background, 0);
  renderer.GiveColoursBack();
  model.Clear();
  term.Feed(renderer.Render(model));
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) ASSERT_EQ(term.At(c, r).background, -1) << c << "," << r;
}

INSTANTIATE_TEST_SUITE_P(Profiles, RendererProfiles,
                         ::testing::ValuesIn(testing::AllProfiles()),
                         [](const ::testing::TestParamInfo<OutputProfile>& p) {
                           return testing::ProfileTestName(p.param);
                         });

// Bytes for small changes: the cheapest moves and colour sequences each profile knows.
TEST(Renderer, SmallChangesCostFewBytes) {
  struct Case {
    OutputProfile profile;
    int from_colour, to_colour;
    std::string colour_bytes;
  } cases[] = {
      {OutputProfile::kUtf8, 2, 10, "\x1B[92m"},
      {OutputProfile::kUtf8, 10, 1, "\x1B[34m"},
      {OutputProfile::kCp437, 2, 10, "\x1B[1m"},  // the same hue made bright
      {OutputProfile::kCp437, 2, 9, "\x1B[1;34m"},
      {OutputProfile::kCp437, 10, 9, "\x1B[34m"},    // bright to bright keeps the bold
      {OutputProfile::kCp437, 10, 1, "\x1B[0;34m"},  // back to dark needs the reset
      {OutputProfile::kCp437, 4, 6, "\x1B[33m"},     // brown is ANSI yellow
  };
  for (const Case& c : cases) {
    Screen model;
    Renderer renderer(c.profile);
    model.MoveCursor(10, 5);
    model.SetColour(static_cast<std::uint8_t>(c.from_colour));
    model.Put('a');
    renderer.Render(model);
    model.SetColour(static_cast<std::uint8_t>(c.to_colour));
    model.Put('b');
    EXPECT_EQ(renderer.Render(model), c.colour_bytes + "b") << c.from_colour << "->" << c.to_colour;
  }
}

TEST(Renderer, MovesTheCursorTheCheapestWay) {
  struct Case {
    int from_column, from_row, to_column, to_row;
    std::string bytes;
  } cases[] = {
      {10, 5, 12, 5, "  "},  // writing two blanks again is cheaper than a move
      {10, 5, 30, 5, "\x1B[20C"},     {10, 5, 9, 5, "\b"},     {10, 5, 1, 5, "\x1B[5H"},
      {10, 5, 10, 6, "\x1B[B"},       {10, 5, 1, 6, "\x1B[6H"}, {10, 5, 10, 2, "\x1B[3A"},
      {10, 5, 40, 20, "\x1B[20;40H"}, {10, 5, 1, 1, "\x1B[H"},
  };
  for (const Case& c : cases) {
    Screen model;
    Renderer renderer(OutputProfile::kCp437);
    model.MoveCursor(c.from_column, c.from_row);
    renderer.Render(model);
    model.MoveCursor(c.to_column, c.to_row);
    EXPECT_EQ(renderer.Render(model), c.bytes) << c.to_column << "," << c.to_row;
  }
}

TEST(Renderer, Cp437ProfileSendsCp437BytesAndUtf8ProfileUtf8) {
  Screen model;
  model.Write("\xC4\xF9");
  Renderer cp437(OutputProfile::kCp437);
  std::string bytes = cp437.Render(model);
  EXPECT_NE(bytes.find("\xC4\xF9"), std::string::npos);
  Renderer utf8(OutputProfile::kUtf8);
  bytes = utf8.Render(model);
  EXPECT_NE(bytes.find("─∙"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1B[;25r\x1B[?7l"), 0u) << "scroll region and no autowrap first";
}

// A 24-row window in Konsole or GNU screen ignores a scroll region whose bottom is past its
// last row, and then does not home the cursor: the first frame still lands where it belongs.
TEST(Renderer, AWindowThatIgnoresTheScrollRegionGetsTheFirstFrameWhereItBelongs) {
  Screen model;
  model.MoveCursor(2, 1);
  model.Write("ZoQ");
  model.MoveCursor(20, 8);
  model.Write("\xF9");
  model.MoveCursor(1, 24);
  model.Write("the last row shown");
  Renderer renderer(OutputProfile::kUtf8);
  std::string bytes = renderer.Render(model);
  const std::string region = "\x1B[;25r";
  ASSERT_EQ(bytes.find(region), 0u);
  bytes.erase(0, region.size());  // the terminal takes it as nothing
  VTermScreenModel term(OutputProfile::kUtf8, 80, 24);
  term.Feed("\x1B[10;30H");  // wherever the shell left the cursor
  term.Feed(bytes);
  for (int r = 1; r <= 24; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = model.At(c, r);
      const char32_t want = cell.IsBlank() ? U' ' : kCp437ToUnicode[cell.glyph];
      ASSERT_EQ(term.At(c, r).glyph, want) << "(" << c << "," << r << ")";
    }
  }
}

TEST(Renderer, TeardownGivesBackTheScrollRegionAndAutowrapAndKeepsTheCursor) {
  Screen model;
  model.MoveCursor(7, 9);
  Renderer utf8(OutputProfile::kUtf8);
  EXPECT_EQ(utf8.Teardown(model), "\x1B[m\x1B[r\x1B[?7h\x1B[9;7H");
  Renderer cp437(OutputProfile::kCp437);
  EXPECT_EQ(cp437.Teardown(model), "\x1B[0m");
}

// Quit's ending: the screen erased, the cursor at home, the pen and the modes given back. Where
// giving the modes back homes the cursor, one erase after them does it all.
TEST(Renderer, AnEndingOnABlankScreenErasesAfterTheModesAreGivenBack) {
  Screen shown;
  shown.SetColour(11);
  shown.MoveCursor(20, 8);
  shown.Write("\xF9 Apply");
  Screen blank;
  blank.SetColour(7);
  struct Case {
    OutputProfile profile;
    const char* ending;
  } cases[] = {
      {OutputProfile::kUtf8, "\x1B[m\x1B[r\x1B[?7h\x1B[J"},
      {OutputProfile::kCp437, "\x1B[2J\x1B[H\x1B[0m"},
  };
  for (const Case& c : cases) {
    Renderer renderer(c.profile);
    renderer.Render(shown);
    EXPECT_EQ(renderer.Ending(blank, Cursor::kWhereLeft), c.ending) << c.profile.name;
    VTermScreenModel term(c.profile);
    Renderer again(c.profile);
    term.Feed(again.Render(shown));
    term.Feed(again.Ending(blank, Cursor::kWhereLeft));
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) ASSERT_EQ(term.At(col, r).glyph, U' ') << c.profile.name;
    EXPECT_EQ(term.cursor_column(), 1);
    EXPECT_EQ(term.cursor_row(), 1);
    EXPECT_EQ(term.pen().foreground, -1) << "the pen given back";
  }
}

}  // namespace
}  // namespace zoq
