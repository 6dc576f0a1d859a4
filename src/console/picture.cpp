/*
 * Paints stored pictures through the console, gathering neighbouring cells of one colour into a
 * single write.
 */
#include "console/picture.h"

#include <string>

#include "console/cp437.h"

namespace zoq {

int ColourAt(std::string_view colours, int column) {
  // Columns count from 1 and are unchecked, so the map must reach the row's last non-blank glyph.
  char c = colours[static_cast<std::size_t>(column - 1)];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void PaintRow(Console& console, std::string_view glyphs, std::string_view colours) {
  // Converted first, so that one byte is one cell and i + 1 is its column in the map.
  const std::string row = Cp437FromUtf8(glyphs);
  std::size_t end = row.find_last_not_of(' ');
  if (end == std::string::npos) return;
  std::string run;
  for (std::size_t i = 0; i <= end; ++i) {
    int colour = ColourAt(colours, static_cast<int>(i) + 1);
    if (colour >= 0 && colour != console.colour()) {
      // Text gathered so far must go out before the colour changes under it.
      if (!run.empty()) console.WriteText(run);
      run.clear();
      console.SetTextColour(colour);
    }
    run.push_back(row[i]);
  }
  console.WriteText(run);
}

void PaintPicture(Console& console, const Picture& picture) {
  for (std::size_t r = 0; r < picture.glyphs.size(); ++r) {
    PaintRow(console, picture.glyphs[r], picture.colours[r]);
    console.NewLine();
  }
}

}  // namespace zoq
