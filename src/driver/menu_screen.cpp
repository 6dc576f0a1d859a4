/*
 * Draws the title and menu screen from two parallel tables, one of glyphs and one of colours.
 * DrawMenuScreen works from top to bottom: it paints the credit line, writes the title and version
 * in grey, recolours those two letter by letter, then paints the menu box. It gets from row to row
 * by counting NewLine calls, so the order of its steps is also what puts each row in its place.
 * MainLoop calls it again after each application, animation included.
 */
#include "driver/menu_screen.h"

#include "console/colour.h"
#include "console/cp437.h"
#include "console/picture.h"

namespace zoq {

namespace {

// The finished title and menu screen, rows 1 to 13.
constexpr std::string_view kMenuPicture[] = {
    "                                                                                ",
    "                      Application Coded by » The Umbra                          ",
    "                                                                                ",
    "                          ZoQ Application Generator                             ",
    "                               version 1.1                                      ",
    "                                                                                ",
    "                ┌──────────   ─  ·      · ──     ──────────┐                    ",
    "                │ [ ]  Apply as an ANSi/VGA ARTiST         │                    ",
    "                  [ ]  Apply as a Member                   │                    ",
    "                · [ ]  Apply as a Courier                                       ",
    "                │ [ ]  Apply as a Distro Site              │                    ",
    "                  [ ]  Quit Program                        │                    ",
    "                └ ───   ───── ───────── ── ─────   ── ── ─                      ",
};

// One character for each cell of kMenuPicture, found by the same row and column, so the two tables
// must change together. The inside of each "[ ]" is a dot here, column 20, where the main loop
// draws its marker.
constexpr std::string_view kMenuColours[] = {
    "................................................................................",
    "......................f1888888888.f1888.88.1.f18.8881f..........................",
    "................................................................................",
    "..........................bb9.f1111111111.f11111111.............................",
    "...............................9999999.fff......................................",
    "................................................................................",
    "................fffaaaa2222...2..2......2.22.....22222aaffff....................",
    "................a.2.2..ff777.78.88.88888888.888888.........a....................",
    "..................2.2..ff777.78.8.888888...................2....................",
    "................2.2.2..ff777.78.8.8888888.......................................",
    "................2.2.2..ff777.78.8.888888.8888..............2....................",
    "..................2.2..ff77.7788888........................a....................",
    "................f.faa...aaaa2.222222222.22.22222...22.aa.f......................",
};

// Rows count from 1, as the cursor's do, hence the `row - 1` wherever a table is read. Moving the
// box also means changing kFirstMenuRow in the main loop, which expects the first slot on row 8,
// just below the box's top edge.
constexpr int kTitleRow = 4;
constexpr int kVersionRow = 5;
constexpr int kFirstBoxRow = 7;
constexpr int kTitlePause = 50;  // milliseconds before each letter of the title

void PaintFromPicture(Console& console, int row) {
  PaintRow(console, kMenuPicture[row - 1], kMenuColours[row - 1]);
}

// The title's letters, left to right, take their final colours one by one.
void AnimateTitleRow(Console& console, int row) {
  // The picture is UTF-8; one byte per cell, which indexing by column needs, comes only with the
  // conversion.
  const std::string glyphs = Cp437FromUtf8(kMenuPicture[row - 1]);
  for (int column = 1; column <= kColumns; ++column) {
    int colour = ColourAt(kMenuColours[row - 1], column);
    // A cell without a colour is passed over before the pause, so blanks cost no time: the 23
    // letters of row 4 take 23 x 50 ms, or 1.15 s.
    if (colour < 0) continue;
    console.Pause(kTitlePause);
    // Passed-over cells leave the cursor behind, so each letter sets its own position.
    console.MoveCursor(column, row);
    console.SetTextColour(colour);
    console.WriteChar(static_cast<std::uint8_t>(glyphs[column - 1]));
  }
}

std::string TrimmedRow(int row) {
  std::string text = Cp437FromUtf8(kMenuPicture[row - 1]);
  // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the text becomes
  // empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

void DrawMenuScreen(Console& console) {
  console.ClearScreen();
  console.NewLine();
  PaintFromPicture(console, 2);
  console.NewLine();
  console.NewLine();

  console.SetTextColour(colour::kDarkGrey);  // the title waits in grey for its letters
  console.WriteText(TrimmedRow(kTitleRow));
  console.NewLine();
  console.WriteText(TrimmedRow(kVersionRow));
  console.NewLine();
  AnimateTitleRow(console, kTitleRow);
  AnimateTitleRow(console, kVersionRow);
  // The animation leaves the cursor on row 5, behind the last letter of the version, not on row 6
  // where the grey text had ended. Two new lines from there reach row 7, the box's first.
  console.NewLine();
  console.NewLine();

  for (int row = kFirstBoxRow; row <= static_cast<int>(std::size(kMenuPicture)); ++row) {
    PaintFromPicture(console, row);
    console.NewLine();
  }
}

}  // namespace zoq
