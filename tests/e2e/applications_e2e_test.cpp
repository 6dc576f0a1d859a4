/*
 * Drives the program through a pseudo-terminal, choosing an application from the menu, filling it
 * in and checking both the screens and the file it writes. The parameterized suite repeats one
 * path for each kind: menu, blank form, numbered answers, final screen, menu again, saved file. A
 * separate member run checks colours, leftover dots and the closing prompts. Keys go out only
 * after a wait has shown that the program reached the expected state, so the order of waits and
 * sends matters.
 */
#include <gtest/gtest.h>

#include "support/app_run.h"
#include "support/pty_session.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;

// Every kind from the one list; what each shows is in its fixtures.
struct Kind {
  ApplicationKind kind;
  // Counts the Down keys from the first menu row, where the marker starts; a kind on the next row
  // needs 1, the first row 0.
  int menu_downs() const { return MenuRow() - kFirstMenuRow; }
  int MenuRow() const { return MenuRowOf(kind); }
  std::string stem() const { return FixtureStem(kind); }
};

std::vector<Kind> EveryKind() {
  std::vector<Kind> kinds;
  for (ApplicationKind kind : AllKinds()) kinds.push_back({kind});
  return kinds;
}

bool CursorAt(const VTermScreenModel& s, int column, int row) {
  return s.cursor_column() == column && s.cursor_row() == row;
}

// A failed ASSERT here returns from this helper only, so the caller goes on to its own next wait.
void ChooseFromMenu(PtySession& session, const Kind& kind) {
  ASSERT_TRUE(session.WaitForMenu());
  for (int i = 0; i < kind.menu_downs(); ++i) session.Send("\x1B[B");
  // Enter acts on the marked row, so the marker must be seen on this kind's row first.
  ASSERT_TRUE(session.WaitForMenu(kind.MenuRow()));
  session.Send("\r");
}

class Forms : public ::testing::TestWithParam<Kind> {};

TEST_P(Forms, TheFormIsDrawnCellByCellAndTheAnswersEndInTheFile) {
  const Kind& kind = GetParam();
  // Both locales are held to the same fixtures, so the character set may change the bytes sent but
  // not the cells shown.
  for (const char* locale : {"C.UTF-8", "C"}) {
    SessionOptions options;
    options.locale = locale;
    PtySession session(options);
    ChooseFromMenu(session, kind);
    ASSERT_TRUE(session.WaitFor([&](const VTermScreenModel& s) {
      return CursorAt(s, kPersonalAnswers[0].slot.column, kPersonalAnswers[0].slot.row);
    })) << locale;
    const ScreenFixture fixture = LoadFixture(kind.stem() + "_form.screen");
    EXPECT_EQ(CompareWithFixture(session.screen(), fixture), "") << locale;

    session.Send(NumberedAnswers(AnswerCountOf(kind.kind)));
    // The prompt is sought in the cursor's row, which needs no fixed row number per kind.
    ASSERT_TRUE(session.WaitFor([](const VTermScreenModel& s) {
      return s.RowText(s.cursor_row()).find("Press Enter") != std::string::npos;
    })) << locale;
    session.Send("\r");
    const ScreenFixture last = LoadFixture(kind.stem() + "_numbered.screen");
    ASSERT_TRUE(session.WaitFor(
        [&](const VTermScreenModel& s) { return CompareWithFixture(s, last).empty(); }))
        << locale << "\n"
        << CompareWithFixture(session.screen(), last);
    session.Send("\r");
    ASSERT_TRUE(session.WaitForMenu()) << "the menu is drawn anew with the marker on row 8";
    EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "");
    EXPECT_EQ(ReadFile(session.directory() + "/" + ApplicationFileName(FormOf(kind.kind))),
              ReadFile(FixturePath(kind.stem() + "_numbered.app")))
        << locale;
  }
}

// The stem becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, Forms, ::testing::ValuesIn(EveryKind()),
                         [](const ::testing::TestParamInfo<Kind>& p) { return p.param.stem(); });

TEST(MemberRun, TheEchoIsGreenOverTheDotsAndTheNoteAndPromptsHaveTheirRowsAndColours) {
  PtySession session;
  ChooseFromMenu(session, Kind{ApplicationKind::Member});
  ASSERT_TRUE(session.WaitFor([](const VTermScreenModel& s) { return CursorAt(s, 13, 2); }));
  session.Send("Dr X");
  // Four typed characters move the cursor from column 13 to 17.
  ASSERT_TRUE(session.WaitFor([](const VTermScreenModel& s) { return CursorAt(s, 17, 2); }));
  EXPECT_NE(session.screen().RowText(2).find("│ HÆ∩DLε » [Dr X∙"), std::string::npos);
  EXPECT_EQ(session.screen().At(13, 2).colour, 10);
  EXPECT_EQ(session.screen().At(17, 2).glyph, U'∙') << "dots it does not reach stay";
  // The first Enter ends the typed answer; the other 22 leave the remaining answers empty.
  session.Send("\r" + std::string(22, '\r'));
  ASSERT_TRUE(session.WaitForText(20, "Press Enter"));
  EXPECT_EQ(session.screen().At(30, 20).colour, 15);
  EXPECT_EQ(session.screen().At(31, 20).colour, 9);
  EXPECT_EQ(session.screen().At(32, 20).colour, 1);
  EXPECT_EQ(session.screen().At(33, 20).colour, 11);
  EXPECT_EQ(session.screen().RowText(21), std::string(80, ' '));
  session.Send("\r");
  ASSERT_TRUE(session.WaitForText(25, "Press Enter"));
  EXPECT_NE(session.screen().RowText(22).find("NOTE: ZIP up the member application"),
            std::string::npos);
  EXPECT_EQ(session.screen().At(7, 22).colour, 13);
  EXPECT_NE(session.screen().RowText(24).find("303·555·0142 thru the matrix logon..."),
            std::string::npos);
  session.Send("\r");
  // The whole screen moves up one row at the second Enter, then the menu comes back.
  ASSERT_TRUE(session.WaitFor([](const VTermScreenModel& s) {
    // The shifted prompt, from row 25 to 24, may be gone before a check sees it, so the menu's
    // title also counts.
    return s.RowText(24).find("Press Enter") != std::string::npos ||
           s.RowText(2).find("The Umbra") != std::string::npos;
  }));
  ASSERT_TRUE(session.WaitForMenu());
}

}  // namespace
}  // namespace zoq
