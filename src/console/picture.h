// Screens kept as their pictures: a row of glyphs as it looks (UTF-8 in the source, CP437 on
// the screen) and beside it a colour map, one hex digit per non-blank cell and "." for a blank.
#pragma once

#include <span>
#include <string_view>

#include "console/console.h"

namespace zoq {

struct Picture {
  std::span<const std::string_view> glyphs;
  std::span<const std::string_view> colours;
};

// Writes one row from the cursor up to its last non-blank cell, setting the colour only where
// it changes; blanks are written in whatever colour is in effect.
void PaintRow(Console& console, std::string_view glyphs, std::string_view colours);

// Every row of the picture, each ended by NewLine (a blank row is a NewLine alone).
void PaintPicture(Console& console, const Picture& picture);

// The colour a colour map gives a cell; -1 for a blank.
int ColourAt(std::string_view colours, int column);

}  // namespace zoq
