#pragma once

#include <iterator>

#include "applications/kind.h"
#include "console/console.h"

namespace zoq {

// Where the title and menu screen puts things. The kinds' rows follow each other from
// kFirstMenuRow in the order of kApplicationKinds, Quit Program below the last; tests and
// their helpers take the rows from here (and from menu.geometry, which is made from here).
constexpr int kFirstMenuRow = 8;
constexpr int kQuitRow = kFirstMenuRow + static_cast<int>(std::size(kApplicationKinds));
constexpr int kMenuBottomRow = kQuitRow + 1;  // the box's last line
constexpr int kMarkerColumn = 20;             // the "∙" in a row's "[ ]"
constexpr int kRowAfterMenu = kMenuBottomRow + 1;

// The title and menu screen, title animation included. Leaves the cursor at column 1 of
// kRowAfterMenu and colour 15 set.
void DrawMenuScreen(Console& console);

}  // namespace zoq
