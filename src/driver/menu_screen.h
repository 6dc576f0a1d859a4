#pragma once

#include "console/console.h"

namespace zoq {

// The title and menu screen, title animation included. Leaves the cursor at (1,14) and
// colour 15 set; the menu's "[ ]" slots stand at columns 19 to 21 of rows 8 to 12.
void DrawMenuScreen(Console& console);

}  // namespace zoq
