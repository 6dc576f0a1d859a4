/*
 * Drives a Screen through cursor moves and writes, then reads back its cells, its cursor and its
 * counts of scrolls and bells. Positions count from 1 and give the column before the row, up to
 * column 80 and row 25. Each test builds its own Screen, so the counts start afresh and the tests
 * can run in any order.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace zoq {
namespace {

// The cast to char keeps just the low byte of a glyph, so compare only ASCII rows with this.
std::string RowText(const Screen& s, int row) {
  std::string text;
  for (int c = 1; c <= kColumns; ++c) text.push_back(static_cast<char>(s.At(c, row).glyph));
  return text;
}

TEST(Screen, WritingPastColumn80GoesOnInColumn1OfTheNextRow) {
  Screen s;
  s.MoveCursor(79, 3);
  s.Write("abc");
  EXPECT_EQ(s.At(79, 3).glyph, 'a');
  EXPECT_EQ(s.At(80, 3).glyph, 'b');
  EXPECT_EQ(s.At(1, 4).glyph, 'c');
  EXPECT_EQ(s.column(), 2);
  EXPECT_EQ(s.row(), 4);
}

TEST(Screen, EightyCharactersFromRow25ScrollOnceAndLeaveTheCursorAt1_25) {
  Screen s;
  s.MoveCursor(1, 1);
  s.Write("top");
  s.MoveCursor(1, 25);
  // The 80th character fills column 80 of row 25 and scrolls at once, which lifts the x's to row
  // 24 and leaves row 25 blank.
  s.Write(std::string(80, 'x'));
  EXPECT_EQ(s.scrolls(), 1u);
  EXPECT_EQ(s.column(), 1);
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(RowText(s, 24), std::string(80, 'x'));
  EXPECT_EQ(RowText(s, 25), std::string(80, ' '));
  EXPECT_EQ(s.At(1, 1).glyph, ' ') << "the top row scrolled away";
}

TEST(Screen, WritingIntoTheLastCellScrollsAtOnce) {
  Screen s;
  s.MoveCursor(80, 25);
  s.Put('z');
  EXPECT_EQ(s.scrolls(), 1u);
  EXPECT_EQ(s.At(80, 24).glyph, 'z');
  EXPECT_EQ(s.column(), 1);
  EXPECT_EQ(s.row(), 25);
}

TEST(Screen, NewLineOnRow25Scrolls) {
  Screen s;
  s.MoveCursor(5, 25);
  s.Put('q');
  s.NewLine();
  EXPECT_EQ(s.scrolls(), 1u);
  EXPECT_EQ(s.At(5, 24).glyph, 'q');
  EXPECT_EQ(s.column(), 1);
  EXPECT_EQ(s.row(), 25);
  s.MoveCursor(1, 10);
  s.NewLine();
  EXPECT_EQ(s.row(), 11);
  EXPECT_EQ(s.scrolls(), 1u);
}

TEST(Screen, PositionsOutsideTheScreenAreIgnored) {
  Screen s;
  s.MoveCursor(10, 10);
  // The first pair is spelled out because the bare braces after it give the loop no type to
  // deduce.
  for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}}) {
    s.MoveCursor(c, r);
    EXPECT_EQ(s.column(), 10);
    EXPECT_EQ(s.row(), 10);
  }
}

TEST(Screen, OnlyCrLfBsAndBelActEveryOtherLowCodeIsAGlyph) {
  Screen s;
  s.MoveCursor(10, 5);
  s.Put('\b');
  EXPECT_EQ(s.column(), 9);
  s.Put('\a');
  EXPECT_EQ(s.bells(), 1u);
  EXPECT_EQ(s.column(), 9);
  s.Put('\r');
  EXPECT_EQ(s.column(), 1);
  s.Put('\n');
  EXPECT_EQ(s.row(), 6);
  EXPECT_EQ(s.column(), 1) << "LF keeps the column";
  // Six codes from column 1 fill columns 1 to 6: 0x1B, the fifth, lands in column 5 and the cursor
  // stops at 7.
  for (int code : {0x01, 0x09, 0x0C, 0x1A, 0x1B, 0x7F}) s.Put(static_cast<std::uint8_t>(code));
  EXPECT_EQ(s.At(1, 6).glyph, 0x01);
  EXPECT_EQ(s.At(2, 6).glyph, 0x09);
  EXPECT_EQ(s.At(5, 6).glyph, 0x1B);
  EXPECT_EQ(s.column(), 7);
}

TEST(Screen, ClearBlanksEveryCellInTheCurrentColourAndHomesTheCursor) {
  Screen s;
  s.Write("hello");
  s.SetColour(4);
  s.Clear();
  EXPECT_EQ(s.column(), 1);
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.At(1, 1).glyph, ' ');
  // Nothing was written to this cell, so its colour 4 must come from Clear.
  EXPECT_EQ(s.At(80, 25).colour, 4);
}

}  // namespace
}  // namespace zoq
