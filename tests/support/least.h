// The least bytes any renderer could send to bring a terminal from one frame to another,
// drawing in row order with only what every terminal of the profile knows: a shortest path
// over writing cells (changed ones, and unchanged ones again), every cursor move, every erase,
// a scroll at the bottom row and every colour sequence that sets the colour explicitly.
#pragma once

#include <string>
#include <vector>

#include "console/renderer.h"
#include "support/vterm_screen.h"

namespace zoq::testing {

struct TermFrame {
  std::vector<TermCell> cells;  // 80 x 25, row by row
  int column = 1, row = 1;
  Pen pen;
  bool known = true;  // false: a terminal whose content nobody knows, which must be erased
};

TermFrame Snapshot(const VTermScreenModel& term);

struct Least {
  std::size_t bytes = 0;
  std::string stream;  // one shortest stream, to replay
};

Least LeastBytes(OutputProfile profile, const TermFrame& before, const TermFrame& after);

// The least over what the terminal shows with the rows that change drawn in the order of
// `rows`, each from left to right.
Least LeastBytesInRowOrder(OutputProfile profile, const TermFrame& before, const TermFrame& after,
                           const std::vector<int>& rows);

// A bound that no renderer can beat however it orders its drawing, with the same means (no
// repeat, tab or saved cursor) and the same scrolls first: what it must write and make blank,
// and the least of one way in and one colour change for each run of cells of a colour.
std::size_t AnyOrderBound(OutputProfile profile, const TermFrame& before, const TermFrame& after);

// The same for the program's last change, which also gives the terminal back its modes and a
// reset pen: those bytes and the change, before them or after them (where giving the modes
// back homes the cursor).
std::size_t EndingBound(OutputProfile profile, const TermFrame& before, const TermFrame& after);

}  // namespace zoq::testing
