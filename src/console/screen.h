// The 80 x 25 text screen as the program's own rules define it. Pure: no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zoq {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// The terminal's own colour, in effect until the program sets one.
constexpr std::uint8_t kDefaultColour = 16;

struct Cell {
  std::uint8_t glyph = ' ';  // a CP437 code
  std::uint8_t colour = kDefaultColour;

  // A blank looks the same in any foreground colour, and only the foreground ever changes.
  bool IsBlank() const { return glyph == ' ' || glyph == 0; }
  bool LooksLike(const Cell& other) const {
    return glyph == other.glyph ? (IsBlank() || colour == other.colour)
                                : (IsBlank() && other.IsBlank());
  }
};

class Screen {
 public:
  using Row = std::array<Cell, kColumns>;

  Screen();

  void Clear();
  void MoveCursor(int column, int row);  // positions outside the screen are ignored
  void SetColour(std::uint8_t colour) { colour_ = colour; }
  // Writes one code at the cursor. CR, LF, BS and BEL act; every other code is a glyph.
  void Put(std::uint8_t code);
  void Write(std::string_view text);
  void NewLine();
  // Blanks from the cursor to the end of its row; the cursor stays.
  void EraseToEndOfRow();

  const Cell& At(int column, int row) const { return rows_[row - 1][column - 1]; }
  const Row& RowAt(int row) const { return rows_[row - 1]; }
  int column() const { return column_; }
  int row() const { return row_; }
  std::uint8_t colour() const { return colour_; }
  // Counters that only grow, so that a renderer can tell what happened since it last looked.
  std::uint64_t scrolls() const { return scrolls_; }
  std::uint64_t bells() const { return bells_; }

 private:
  void ScrollUp();

  std::array<Row, kRows> rows_;
  int column_ = 1;
  int row_ = 1;
  std::uint8_t colour_ = kDefaultColour;
  std::uint64_t scrolls_ = 0;
  std::uint64_t bells_ = 0;
};

}  // namespace zoq
