// Brings a terminal from the frame it shows to the Screen model in as few bytes as it can.
// Pure: it returns the bytes, the caller sends them.
//
// What it sends (ESC is 1Bh, n and r;c decimal):
//   ESC [ r;c H   cursor position        ESC [ n A/B/C/D  cursor up/down/right/left
//   CR  LF  BS    column 1, down, left    ESC [ n G / n d  column / row (UTF-8 profile only)
//   ESC [ 2 J     erase the screen        ESC [ K          erase to the end of the row
//   ESC [ J       erase below (UTF-8 profile, the last frame only, from home)
//   ESC [ ... m   colour: 0 or none reset, 1 bold, 30-37 dark, 90-97 bright (UTF-8 profile)
//   LF on row 25  scroll up one row       BEL              the bell
//   ESC [ 1;25 r  scroll region           ESC [ ? 7 l / h  autowrap off / on (UTF-8 profile)
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/screen.h"
#include "line/output_profile.h"

namespace zoq {

// The background the program draws on: the terminal's own, as the program always did, or
// black for a terminal with a light background, set with the first colour and kept. A
// terminal that erases in its own background rather than the pen's (no "background colour
// erase": GNU screen by default) is drawn black by writing every blank cell: kBlackEveryCell.
enum class Background { kTerminal, kBlack, kBlackEveryCell };

// Where an ending leaves the cursor: where the program put it (its own last words end the
// program), or at column 1 of a line below everything drawn, so that a shell's prompt never
// lands inside the screen.
enum class Cursor { kWhereLeft, kBelow };

// What the terminal shows, row by row, as far as the renderer knows.
using Frame = std::array<Screen::Row, kRows>;

class Renderer {
 public:
  explicit Renderer(OutputProfile profile, Background background = Background::kTerminal);

  // What to send once before the first frame, and once at the very end.
  std::string Setup() const;
  std::string Teardown(const Screen& model, Cursor cursor = Cursor::kWhereLeft) const;
  // The modes given back alone, without the cursor: for an ending that cannot render.
  std::string RestoreModes() const;
  // The bytes that turn what the terminal shows into `model`.
  std::string Render(const Screen& model);
  // The last frame and the modes given back, in as few bytes as they can be sent together.
  std::string Ending(const Screen& model, Cursor cursor);
  // Forget what the terminal shows and its modes (a resize, or a terminal that was given back
  // or may have been touched): the next render sets it up and paints it whole.
  void Invalidate();
  // The terminal's own colours from now on: the program's last clear leaves the shell its
  // own screen, not a black one.
  void GiveColoursBack();

 private:
  int LastRowDrawn(const Screen& model) const;

  OutputProfile profile_;
  bool black_;
  bool every_cell_;  // black without relying on an erase: every blank cell written
  Frame shown_{};
  bool shown_known_ = false;
  bool erase_whole_ = false;  // the next render erases everything, whatever it costs
  std::uint64_t scrolls_seen_ = 0;
  std::uint64_t bells_seen_ = 0;
  // Terminal state after the last render.
  int column_ = 0, row_ = 0;  // 0: unknown
  int colour_ = -1;           // -1: unknown
};

}  // namespace zoq
