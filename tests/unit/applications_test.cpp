/*
 * Types scripted keystrokes into whole runs of an application and compares the resulting screen
 * and file with kept fixtures or with cells worked out by hand. The parameterised tests take each
 * kind from AllKinds(), some checking only its tables; the later ones pin down prompt rows, echo
 * colours and overlong answers. The typed text decides how far a run gets: an Enter for each
 * answer and one for each of two prompts ends it with status 0, while shorter input hangs up the
 * line with status 255 and leaves the screen as it stood. Files are opened by bare name, so a
 * scratch directory must exist before the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "applications/application.h"
#include "console/cp437.h"
#include "support/app_run.h"
#include "support/model_compare.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;
using K = ApplicationKind;

std::string FileName(K kind) { return ApplicationFileName(FormOf(kind)); }

// Gives the cells as raw CP437 bytes, one per column, so expected text needs escapes such as \xFE
// and not UTF-8. Columns count from 1 and both ends are included: 47 to 51 is five characters.
std::string Row(const Screen& s, int row, int from = 1, int to = kColumns) {
  std::string text;
  for (int c = from; c <= to; ++c) text += static_cast<char>(s.At(c, row).glyph);
  return text;
}

// GoogleTest builds a new object of this class for each test and kind, so no run sees a file left
// by another test.
class EveryKind : public ::testing::TestWithParam<K> {
 protected:
  ScratchDirectory scratch_;
};

TEST_P(EveryKind, NumberedAnswersStandInTheFileByteForByte) {
  const K kind = GetParam();
  // NumberedAnswers brings the Enter that ends each answer; the two added here answer the two
  // prompts, without which the status would be 255.
  AppOutcome outcome = RunOneApplication(kind, NumberedAnswers(AnswerCountOf(kind)) + "\r\r");
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(ReadFile(FileName(kind)), ReadFile(FixturePath(FixtureStem(kind) + "_numbered.app")));
  EXPECT_EQ(scratch_.Files(), std::vector<std::string>{FileName(kind)});
}

TEST_P(EveryKind, EmptyAnswersLeaveTheLabelsAlone) {
  const K kind = GetParam();
  // One Enter for each answer and two for the prompts: the artist form with its 14 answers gets
  // 16.
  AppOutcome outcome = RunOneApplication(kind, std::string(AnswerCountOf(kind) + 2, '\r'));
  ASSERT_EQ(outcome.status, 0);
  const std::string file = ReadFile(FileName(kind));
  EXPECT_EQ(file, ReadFile(FixturePath(FixtureStem(kind) + "_empty.app")));
  // The last 12 bytes are ten characters of text and the line end, so nothing may follow the
  // trailer, not even an end-of-file mark.
  EXPECT_EQ(file.substr(file.size() - 12), "accepted..\r\n");
}

TEST_P(EveryKind, TheFormIsDrawnCellForCellAndColourForColour) {
  const K kind = GetParam();
  AppOutcome outcome = RunOneApplication(kind, "");  // the line hangs up at the first slot
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(
      CompareModelWithFixture(outcome.screen, LoadFixture(FixtureStem(kind) + "_form.screen")), "");
  // The personal answers come first on every form, so after drawing the cursor must have moved
  // back to the first of their slots.
  const AnswerSlot first = kPersonalAnswers[0].slot;
  EXPECT_EQ(outcome.screen.column(), first.column);
  EXPECT_EQ(outcome.screen.row(), first.row);
  EXPECT_EQ(scratch_.Files(), std::vector<std::string>{}) << "no file before the last answer";
}

TEST_P(EveryKind, EverySlotIsReadOnceFromItsFirstDot) {
  const ApplicationForm& form = FormOf(GetParam());
  int slots_on_form = 0;
  for (std::string_view row : form.picture.glyphs) {
    const std::string cp = Cp437FromUtf8(row);
    // Comparing i + 1 with the size, and not i with the size less one, keeps an empty row from
    // wrapping the unsigned subtraction round.
    for (std::size_t i = 0; i + 1 < cp.size(); ++i) {
      if (cp[i] == '[' && cp[i + 1] == '\xF9') ++slots_on_form;
    }
  }
  // A form's own table leaves out the personal answers shared by the kinds, so the two are joined
  // before they are counted against the drawn slots.
  std::vector<AnswerRow> rows(std::begin(kPersonalAnswers), std::end(kPersonalAnswers));
  rows.insert(rows.end(), form.answers.begin(), form.answers.end());
  EXPECT_EQ(static_cast<int>(rows.size()), slots_on_form);
  for (const AnswerRow& row : rows) {
    const AnswerSlot slot = row.slot;
    // Slots count rows and columns from 1 and name the first dot, while the strings count from 0.
    // For the handle at column 13 of row 2 this reads glyphs[1] from index 11: the bracket in
    // column 12, then the dot in column 13.
    const std::string cp = Cp437FromUtf8(form.picture.glyphs[slot.row - 1]);
    EXPECT_EQ(cp.substr(slot.column - 2, 2), "[\xF9") << row.name;
  }
}

// The body names every answer once and names nothing else: no answer is lost or written
// twice, and a misspelt name cannot pass for text.
TEST_P(EveryKind, TheBodyNamesEveryAnswerOnce) {
  const ApplicationForm& form = FormOf(GetParam());
  std::map<std::string, int> named;
  for (std::string_view line : form.body) {
    (void)FillIn(line, [&](std::string_view name) -> std::optional<std::string> {
      // The callback is used only to count the names FillIn asks for; the empty string it returns
      // stands in for the answer, and the filled line is thrown away.
      ++named[std::string(name)];
      return "";
    });
  }
  EXPECT_EQ(named["SeparatorLine"], 2) << "the kind's own group and the body's end";
  // The separator is asked for by name like an answer but has no row in the table, so it must go
  // before the sizes are compared.
  named.erase("SeparatorLine");
  // This has to come before the loop, because named[...] there inserts a missing name with a count
  // of 0 and would change the size. An unknown name makes the map too large, a forgotten one too
  // small.
  EXPECT_EQ(named.size(), form.answers.size());
  for (const AnswerRow& row : form.answers) EXPECT_EQ(named[std::string(row.name)], 1) << row.name;
}

TEST_P(EveryKind, LeadingAndTrailingBlanksAndOverlongAnswersReachTheFileWhole) {
  const K kind = GetParam();
  const std::string handle = "  spaced out  ";
  const std::string longest(126, 'z');
  // Two answers are typed out, so two fewer empty ones follow, then the prompts' Enters: for the
  // artist 2 + 12 + 2 = 16 in all.
  std::string typed =
      handle + "\r" + longest + "\r" + std::string(AnswerCountOf(kind) - 2, '\r') + "\r\r";
  ASSERT_EQ(RunOneApplication(kind, typed).status, 0);
  const std::string file = ReadFile(FileName(kind));
  // The line end is part of the text searched for, so a trimmed blank or a cut answer would fail
  // here and in the next check.
  EXPECT_NE(file.find(Cp437FromUtf8(" ALiAS » ") + handle + "\r\n"), std::string::npos);
  EXPECT_NE(file.find(Cp437FromUtf8(" ReaL NaME » ") + longest + "\r\n"), std::string::npos);
}

TEST_P(EveryKind, ASecondRunReplacesTheFirst) {
  const K kind = GetParam();
  const int n = AnswerCountOf(kind);
  // The first run leaves a longer file than the second, so an append or an overwrite in place
  // without truncation would show as extra bytes against the empty fixture.
  ASSERT_EQ(RunOneApplication(kind, "first\r" + std::string(n + 1, '\r')).status, 0);
  ASSERT_EQ(RunOneApplication(kind, std::string(n + 2, '\r')).status, 0);
  EXPECT_EQ(ReadFile(FileName(kind)), ReadFile(FixturePath(FixtureStem(kind) + "_empty.app")));
  EXPECT_EQ(scratch_.Files(), std::vector<std::string>{FileName(kind)});
}

// A row of 84 colours, or one short, would build and draw without a word.
TEST_P(EveryKind, ItsPicturesRowsAreEightyCellsEachAColourForEveryGlyph) {
  const ApplicationForm& form = FormOf(GetParam());
  // Asserted, not just expected, since the loop below uses one index for both lists.
  ASSERT_EQ(form.picture.glyphs.size(), form.picture.colours.size());
  std::vector<std::pair<std::string_view, std::string_view>> rows = {
      {form.menu.glyphs, form.menu.colours}};
  for (std::size_t r = 0; r < form.picture.glyphs.size(); ++r)
    rows.emplace_back(form.picture.glyphs[r], form.picture.colours[r]);
  for (const auto& [glyphs, colours] : rows) {
    // Glyphs are kept as UTF-8, where one cell may take several bytes, so cells can be counted
    // only after conversion. The colour map is plain ASCII and is measured as it is.
    const std::string cells = Cp437FromUtf8(glyphs);
    ASSERT_EQ(cells.size(), 80u) << glyphs;
    ASSERT_EQ(colours.size(), 80u) << colours;
    for (std::size_t c = 0; c < 80; ++c)
      EXPECT_EQ(cells[c] == ' ', colours[c] == '.') << glyphs << "\n" << colours << " column " << c + 1;
  }
}

// The echo's colour over the dots, the prompts' and the note's rows and words, and what
// scrolled: the screen at the last prompt, for a kind of any number.
TEST_P(EveryKind, NumberedAnswersLeaveTheScreenOfItsFixtureAtTheLastPrompt) {
  const K kind = GetParam();
  // One Enter after the answers passes the first prompt only; a second would end the run and move
  // the cursor off the last prompt.
  AppOutcome outcome = RunOneApplication(kind, NumberedAnswers(AnswerCountOf(kind)) + "\r");
  EXPECT_EQ(outcome.status, 255) << "the line hangs up at the last prompt";
  EXPECT_EQ(CompareModelWithFixture(outcome.screen,
                                    LoadFixture(FixtureStem(kind) + "_numbered.screen")),
            "");
}

// A kind added to AllKinds() gets all the tests above without a change here, but needs its four
// fixtures. Its stem also becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind,
                         ::testing::ValuesIn(AllKinds()),
                         [](const ::testing::TestParamInfo<K>& p) { return FixtureStem(p.param); });

// The rows the prompts and the note take after the form, Enter alone at both prompts.
TEST(ApplicationRun, PromptsAndNotesStandOnTheirRows) {
  ScratchDirectory scratch;
  struct Case {
    K kind;
    // Both rows are where the text is first written, before any scroll; cursor_row is where the
    // cursor ends, after it.
    int first_prompt, first_note_row;
    bool scrolls;
    int cursor_row;
    // The literals below break after \xFA because a hex escape takes in all hex digits that
    // follow, and the digits of the number would become part of it.
    std::vector<std::string> note;  // every line, trailing blanks and all
  } cases[] = {
      {K::Artist,
       15,
       17,
       false,
       21,
       {"      NOTE:  ZIP up your THREE best art works, name the ZIP file",
        "             with you handle and upload it to Hollow Of Ember",
        "             303\xFA"
        "555\xFA"
        "0142 thru the matrix logon...  "}},
      {K::Member,
       20,
       22,
       true,
       25,
       {"      NOTE: ZIP up the member application by naming the ZIP with",
        "            your handle and upload it to Hollow Of Ember",
        "            303\xFA"
        "555\xFA"
        "0142 thru the matrix logon... "}},
      {K::Courier,
       21,
       22,
       true,
       25,
       {"      NOTE: ZIP up the courier application by naming the ZIP with",
        "            your handle and upload it to Hollow Of Ember",
        "            303\xFA"
        "555\xFA"
        "0142 thru the matrix logon... "}},
      {K::DistroSite,
       21,
       22,
       true,
       25,
       {"      NOTE: ZIP up the distro site application by naming the ZIP",
        "            with your handle and upload it to Hollow Of Ember",
        "            303\xFA"
        "555\xFA"
        "0142 thru the matrix logon... "}},
  };
  for (const Case& c : cases) {
    AppOutcome o = RunOneApplication(c.kind, std::string(AnswerCountOf(c.kind) + 2, '\r'));
    ASSERT_EQ(o.status, 0);
    // The member's note fills rows 22 to 24 and the second prompt row 25, where Enter scrolls the
    // screen once. At the end the first prompt is thus on row 19, the note on 21 to 23 and the
    // second prompt on 24. The artist's second prompt is on row 20, so nothing moves.
    const int shift = c.scrolls ? 1 : 0;
    const int prompt = c.first_prompt - shift;
    const int note = c.first_note_row - shift;
    const Screen& s = o.screen;
    // 29 blanks, three blocks, eleven letters and blanks, and three blocks make 46 columns, so
    // typed text starts in column 47.
    EXPECT_EQ(Row(s, prompt, 1, 46), std::string(29, ' ') + "\xFE\xFE\xFEPress Enter\xFE\xFE\xFE");
    // One colour for each of columns 30 to 46: three shades inwards over the blocks, eleven cells
    // of text, and the same shades outwards.
    const int colours[] = {15, 9, 1, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 1, 9, 15};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(s.At(30 + i, prompt).colour, colours[i]) << i;
    for (int line = 0; line < 3; ++line) {
      const std::string& want = c.note[static_cast<std::size_t>(line)];
      EXPECT_EQ(Row(s, note + line, 1, static_cast<int>(want.size())), want)
          << FixtureStem(c.kind) << " note line " << line + 1;
    }
    // Six blanks open the note's first line, so column 7 holds the N of NOTE.
    EXPECT_EQ(s.At(7, note).colour, 13);
    EXPECT_EQ(Row(s, note + 3, 30, 46), "\xFE\xFE\xFEPress Enter\xFE\xFE\xFE") << "second prompt";
    EXPECT_EQ(s.column(), 1);
    EXPECT_EQ(s.row(), c.cursor_row);
    EXPECT_EQ(s.colour(), 15);
    EXPECT_EQ(s.scrolls(), c.scrolls ? 1u : 0u);
  }
}

TEST(ApplicationRun, TextTypedAtAPromptIsEchoedInWhiteAndIgnored) {
  ScratchDirectory scratch;
  // The artist form has 14 answers, so the 14 Enters use them up and "hello" lands at the first
  // prompt.
  AppOutcome o = RunOneApplication(K::Artist, std::string(14, '\r') + "hello\r\r");
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(Row(o.screen, 15, 47, 51), "hello");
  EXPECT_EQ(o.screen.At(47, 15).colour, 15);
  EXPECT_EQ(ReadFile(FileName(K::Artist)), ReadFile(FixturePath("artist_empty.app")));
}

TEST(ApplicationRun, OverlongAnswersRunOnOverTheFormAndThePromptIsWrittenAfterThem) {
  ScratchDirectory scratch;
  {
    // The last courier answer of 126 characters fills row 21 and row 22 up to column 26;
    // the prompt is then written from (1,21) over its start.
    AppOutcome o =
        RunOneApplication(K::Courier, std::string(16, '\r') + std::string(126, 'q') + "\r");
    // The input stops at the first prompt, so the cursor checked below still stands just after its
    // 46 columns.
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(Row(o.screen, 20, 61, 80), std::string(20, 'q'));
    EXPECT_EQ(Row(o.screen, 21, 1, 29), std::string(29, ' '));
    // Of the 126 characters 20 fall on row 20, 80 on row 21 and 26 on row 22. The prompt covers
    // the first 46 of row 21, which leaves 34.
    EXPECT_EQ(Row(o.screen, 21, 47, 80), std::string(34, 'q'));
    EXPECT_EQ(Row(o.screen, 22, 1, 27), std::string(26, 'q') + " ");
    EXPECT_EQ(o.screen.column(), 47);
    EXPECT_EQ(o.screen.row(), 21);
  }
  {
    // A 126-character last artist answer fills row 12 from column 51, row 13 and row 14 to
    // column 16; the prompt is on row 15 as usual.
    AppOutcome o =
        RunOneApplication(K::Artist, std::string(13, '\r') + std::string(126, 'w') + "\r");
    // 30 characters fit in columns 51 to 80 of row 12, 80 fill this row, and the last 16 go to row
    // 14.
    EXPECT_EQ(Row(o.screen, 13), std::string(80, 'w'));
    EXPECT_EQ(Row(o.screen, 14, 1, 17), std::string(16, 'w') + " ");
    EXPECT_EQ(o.screen.row(), 15);
  }
  {
    // 20 characters for the member's State cover columns 51 to 70 of row 4.
    AppOutcome o = RunOneApplication(K::Member, "\r\r\r\r\r" + std::string(20, 's') + "\r");
    EXPECT_EQ(Row(o.screen, 4, 51, 71), std::string(20, 's') + " ");
    EXPECT_EQ(o.screen.At(51, 4).colour, 10);
  }
}

TEST(ApplicationRun, EachKindEchoesInItsOwnColourOverTheDots) {
  ScratchDirectory scratch;
  const std::pair<K, int> colours[] = {{K::Artist, 10}, {K::Member, 10}, {K::Courier, 15},
                                       {K::DistroSite, 10}};
  // A kind of its own beside these: its echo stands in its numbered screen's fixture.
  for (auto [kind, colour] : colours) {
    // No Enter is sent, so the echo is seen in the middle of an answer: x stays in column 13, y in
    // column 14 is rubbed out, and column 15 is never reached.
    AppOutcome o = RunOneApplication(kind, "xy\b");  // then the line hangs up
    EXPECT_EQ(o.screen.At(13, 2).glyph, 'x');
    EXPECT_EQ(o.screen.At(13, 2).colour, colour) << FixtureStem(kind);
    EXPECT_EQ(o.screen.At(14, 2).glyph, ' ') << "a rubbed-out character leaves a blank, not a dot";
    EXPECT_EQ(o.screen.At(15, 2).glyph, 0xF9) << "dots the echo never reached stay";
  }
}

TEST(ApplicationRun, AnAnswerThatWrapsIsTypedOverAndTheFileHoldsBothWhole) {
  ScratchDirectory scratch;
  // A handle of 70 characters runs from (13,2) to column 2 of row 3; the real name is then
  // typed from (22,3) over what was drawn there.
  const std::string handle(70, 'h');
  AppOutcome o =
      RunOneApplication(K::Artist, handle + "\rnamed\r" + std::string(12, '\r') + "\r\r");
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(Row(o.screen, 2, 13, 80), std::string(68, 'h'));
  EXPECT_EQ(Row(o.screen, 3, 1, 2), "hh");
  // The next answer starts at its own slot wherever the last echo ended, so the overrun does not
  // shift it.
  EXPECT_EQ(Row(o.screen, 3, 22, 26), "named");
  const std::string file = ReadFile(FileName(K::Artist));
  EXPECT_NE(file.find(Cp437FromUtf8(" ALiAS » ") + handle + "\r\n"), std::string::npos);
  EXPECT_NE(file.find(Cp437FromUtf8(" ReaL NaME » ") + "named\r\n"), std::string::npos);
}

TEST(ApplicationRun, LongAnswersRunOverTheLabelsToTheirRight) {
  ScratchDirectory scratch;
  {
    // Six characters for the courier's modem speed cover the five dots and the "]"; more
    // run on over " NOT COMPRESSION RATE!".
    AppOutcome o = RunOneApplication(K::Courier, std::string(12, '\r') + "1234567890\r");
    // Ten digits fill columns 18 to 27: five dots, the bracket, a blank and NOT. The blank in
    // column 28 is the label's own, and COMPRESSION follows untouched.
    EXPECT_EQ(Row(o.screen, 13, 18, 28), "1234567890 ");
    EXPECT_EQ(Row(o.screen, 13, 29, 40), "COMPRESSION ");
  }
  {
    // The distro site's megs online run over the label of the user count, which is then
    // typed from (60,10) as usual.
    AppOutcome o =
        RunOneApplication(K::DistroSite, std::string(11, '\r') + std::string(40, 'm') + "\ru\r");
    EXPECT_EQ(Row(o.screen, 10, 25, 59), std::string(35, 'm'));
    // The 40 characters run from column 25 to 64. The u replaces the one in column 60, and those
    // in 61 to 64 stay, since typing does not clear the slot first.
    EXPECT_EQ(Row(o.screen, 10, 60, 65), "ummmm ");
  }
}

TEST(ApplicationRun, KindsLeaveTheirFilesSideBySide) {
  ScratchDirectory scratch;
  std::vector<std::string> names;
  for (K kind : AllKinds()) {
    ASSERT_EQ(RunOneApplication(kind, std::string(AnswerCountOf(kind) + 2, '\r')).status, 0);
    names.push_back(FileName(kind));
  }
  // Files() is compared in name order, while the names were gathered in the order of AllKinds().
  // Two kinds sharing a file name would leave the directory one entry short.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(scratch.Files(), names) << "one file of each kind's own name, none replaced";
}

}  // namespace
}  // namespace zoq
