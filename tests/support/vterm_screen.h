// A real terminal emulator (libvterm) fed with what the program sends, read back cell by cell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/renderer.h"

struct VTerm;
struct VTermScreen;

namespace zoq::testing {

struct TermCell {
  char32_t glyph;       // ' ' for an empty cell
  int colour;           // the PC colour 0-15, or -1 for the terminal's default
  int background = -1;  // likewise
  bool bold = false;
  bool reverse = false;
};

// The terminal's pen: bold, and the foreground as a PC colour (-1: the terminal's default).
struct Pen {
  bool bold = false;
  int foreground = -1;
};

class VTermScreenModel {
 public:
  VTermScreenModel(OutputProfile profile, int columns = 80, int rows = 25);
  ~VTermScreenModel();
  VTermScreenModel(const VTermScreenModel&) = delete;
  VTermScreenModel& operator=(const VTermScreenModel&) = delete;

  // CP437 bytes are turned into UTF-8 first, as a BBS terminal would show them.
  void Feed(std::string_view bytes);
  // From now on, a terminal whose erases and scrolls leave its own background, not the pen's
  // (no "background colour erase", as GNU screen by default).
  void EraseInOwnBackground() { own_background_erase_ = true; }
  // What the terminal answered since the last call (to a cursor position request, say).
  std::string TakeAnswers();
  TermCell At(int column, int row) const;  // 1-based
  int cursor_column() const;
  int cursor_row() const;
  Pen pen() const;
  std::string RowText(int row) const;  // UTF-8, trailing blanks kept

 private:
  OutputProfile profile_;
  VTerm* vt_;
  VTermScreen* screen_;
  std::string answers_;
  bool own_background_erase_ = false;
  // The escape sequence being read, and the colour sequences since the last reset: what an
  // erase in the terminal's own background must set again after it.
  std::string sequence_;
  std::string pen_;
};

// A screen fixture: rows of glyphs, a line "--", rows of colour map ("." blank).
struct ScreenFixture {
  std::vector<std::u32string> glyphs;
  std::vector<std::string> colours;
};
ScreenFixture LoadFixture(const std::string& name);
// Empty when the screen matches; otherwise a description of the first differences.
std::string CompareWithFixture(const VTermScreenModel& screen, const ScreenFixture& fixture);

std::string ReadFile(const std::string& path);
std::string FixturePath(const std::string& name);

}  // namespace zoq::testing
