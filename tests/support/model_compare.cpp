/*
 * Compares a screen model with a fixture cell by cell and returns a line for each of the first
 * twelve differences, or an empty string when there are none.
 */
#include "support/model_compare.h"

#include <sstream>

#include "console/cp437.h"

namespace zoq::testing {

std::string CompareModelWithFixture(const Screen& screen, const ScreenFixture& fixture) {
  std::ostringstream report;
  int differences = 0;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = screen.At(c, r);
      char32_t have = cell.glyph == 0 ? U' ' : kCp437ToUnicode[cell.glyph];
      char32_t want = fixture.glyphs[r - 1].at(c - 1);
      char map = fixture.colours[r - 1].at(c - 1);
      // A dot becomes -1, digits 0 to 9, and letters go on from 10, so 'c' is 12. The next line
      // ignores the colour where a blank is wanted.
      int want_colour = map == '.' ? -1 : (map <= '9' ? map - '0' : map - 'a' + 10);
      bool ok = have == want && (want == U' ' || cell.colour == want_colour);
      if (!ok && ++differences <= 12) {
        std::string w, h;
        AppendUtf8(w, want);
        AppendUtf8(h, have);
        report << "(" << c << "," << r << "): want '" << w << "' colour " << want_colour
               << ", have '" << h << "' colour " << int(cell.colour) << "\n";
      }
    }
  }
  if (differences > 12) report << "... " << differences << " cells differ\n";
  return report.str();
}

}  // namespace zoq::testing
