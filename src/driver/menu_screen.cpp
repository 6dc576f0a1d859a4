#include "driver/menu_screen.h"

#include "console/colour.h"
#include "console/cp437.h"
#include "console/picture.h"

namespace zoq {

namespace {

// The title and the box's top, rows 1 to 7; each kind's row follows from its record, then
// Quit Program and the box's bottom.
constexpr std::string_view kTitlePicture[] = {
    "                                                                                ",
    "                      Application Coded by » The Umbra                          ",
    "                                                                                ",
    "                          ZoQ Application Generator                             ",
    "                               version 1.1                                      ",
    "                                                                                ",
    "                ┌──────────   ─  ·      · ──     ──────────┐                    ",
};

constexpr std::string_view kTitleColours[] = {
    "................................................................................",
    "......................f1888888888.f1888.88.1.f18.8881f..........................",
    "................................................................................",
    "..........................bb9.f1111111111.f11111111.............................",
    "...............................9999999.fff......................................",
    "................................................................................",
    "................fffaaaa2222...2..2......2.22.....22222aaffff....................",
};

constexpr MenuRow kQuitPicture = {
    "                  [ ]  Quit Program                        │                    ",
    "..................2.2..ff77.7788888........................a...................."};

constexpr MenuRow kBottomPicture = {
    "                └ ───   ───── ───────── ── ─────   ── ── ─                      ",
    "................f.faa...aaaa2.222222222.22.22222...22.aa.f......................"};

constexpr int kTitleRow = 4;
constexpr int kVersionRow = 5;
constexpr int kTitlePause = 50;  // milliseconds before each letter of the title

void PaintFromPicture(Console& console, int row) {
  PaintRow(console, kTitlePicture[row - 1], kTitleColours[row - 1]);
}

void PaintMenuRow(Console& console, const MenuRow& row) {
  PaintRow(console, row.glyphs, row.colours);
  console.NewLine();
}

// The title's letters, left to right, take their final colours one by one.
void AnimateTitleRow(Console& console, int row) {
  const std::string glyphs = Cp437FromUtf8(kTitlePicture[row - 1]);
  for (int column = 1; column <= kColumns; ++column) {
    int colour = ColourAt(kTitleColours[row - 1], column);
    if (colour < 0) continue;
    console.Pause(kTitlePause);
    console.MoveCursor(column, row);
    console.SetTextColour(colour);
    console.WriteChar(static_cast<std::uint8_t>(glyphs[column - 1]));
  }
}

std::string TrimmedRow(int row) {
  std::string text = Cp437FromUtf8(kTitlePicture[row - 1]);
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
  console.NewLine();
  console.NewLine();

  PaintFromPicture(console, static_cast<int>(std::size(kTitlePicture)));
  console.NewLine();
  for (const KindEntry& entry : kApplicationKinds) PaintMenuRow(console, entry.form->menu);
  PaintMenuRow(console, kQuitPicture);
  PaintMenuRow(console, kBottomPicture);
}

}  // namespace zoq
