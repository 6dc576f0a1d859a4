/*
 * Applies output codes one at a time to a grid of cells, keeping the cursor inside it and counting
 * scrolls and bells for a renderer to compare.
 */
#include "console/screen.h"

#include <algorithm>

namespace zoq {

Screen::Screen() { Clear(); }

// The pen's colour and both counters carry over.
void Screen::Clear() {
  for (auto& row : rows_) row.fill(Cell{' ', colour_});
  column_ = 1;
  row_ = 1;
}

void Screen::MoveCursor(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  column_ = column;
  row_ = row;
}

void Screen::Put(std::uint8_t code) {
  switch (code) {
    case '\r': column_ = 1; return;
    case '\n':
      if (row_ == kRows) {
        ScrollUp();
      } else {
        ++row_;
      }
      return;
    case '\b':
      if (column_ > 1) --column_;
      return;
    case '\a': ++bells_; return;
    default: break;
  }
  rows_[row_ - 1][column_ - 1] = Cell{code, colour_};
  // The wrap is immediate: a glyph at column 80 of row 25 scrolls the screen, leaving that glyph
  // on row 24.
  if (++column_ > kColumns) {
    column_ = 1;
    Put('\n');
  }
}

void Screen::Write(std::string_view text) {
  for (char ch : text) Put(static_cast<std::uint8_t>(ch));
}

void Screen::NewLine() {
  Put('\r');
  Put('\n');
}

void Screen::ScrollUp() {
  // Moving front to back reads each row before it is overwritten.
  std::move(rows_.begin() + 1, rows_.end(), rows_.begin());
  rows_.back().fill(Cell{' ', colour_});
  ++scrolls_;
}

void Screen::EraseToEndOfRow() {
  for (int c = column_; c <= kColumns; ++c) rows_[row_ - 1][c - 1] = Cell{' ', colour_};
}

}  // namespace zoq
