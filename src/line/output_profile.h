// What the caller's terminal is, as far as the line can tell, and so how the screen is sent to
// it: one record of all that differs between the terminals the program serves. The renderer,
// the key decoder and the start-up ask the record; nothing tests which profile it is. A new
// profile is one more record here, in kOutputProfiles, with the name --charset calls it.
#pragma once

#include <span>
#include <string_view>

namespace zoq {

// How glyphs are sent and typed characters arrive. A new one is a value here; the compiler
// then names each place that must learn it (the renderer's glyphs, the key decoder, the
// tests' terminal).
enum class Encoding {
  kUtf8,   // as UTF-8, CP437's glyphs by their Unicode
  kCp437,  // as the CP437 bytes themselves
};

struct OutputProfile {
  std::string_view name;   // as --charset names it
  Encoding encoding;       // of the glyphs sent and of the characters typed
  bool bright_sgr;         // bright colours as SGR 90-97; else bold and 30-37, SGR 0 back
  bool extra_moves;        // CHA, VPA and reverse index besides CUP, CUU/D/F/B and BS
  std::string_view setup;  // sent before the first frame
  bool setup_homes;        // the set-up leaves the cursor at home
  std::string_view restore;  // the modes given back at the end, after SGR 0
  bool restore_homes;        // giving them back homes the cursor
  bool any_window;           // any window from 80 x 25 up (a smaller local one is refused)
  int probe_column;          // where the probe's "é" in UTF-8 leaves the cursor on it

  bool operator==(const OutputProfile& other) const { return name == other.name; }

  static const OutputProfile kUtf8;
  static const OutputProfile kCp437;
};

// A modern terminal of any size: UTF-8 glyphs, SGR 90-97, the program's 25 rows as a scroll
// region and no autowrap while it runs.
inline constexpr OutputProfile OutputProfile::kUtf8{
    .name = "utf8",
    .encoding = Encoding::kUtf8,
    .bright_sgr = true,
    .extra_moves = true,
    .setup = "\x1B[;25r"  // scroll only the program's 25 rows, whatever the window's size
             "\x1B[?7l"   // no autowrap: the program places every glyph itself
             "\x1B[H",    // home: a terminal that ignores a region past its window's last row
                          // (Konsole, GNU screen in 24 rows) does not home the cursor for it
    .setup_homes = true,
    .restore = "\x1B[r"     // the whole window scrolls again
               "\x1B[?7h",  // autowrap back on
    .restore_homes = true,
    .any_window = true,
    .probe_column = 2,  // one cell for its two bytes
};

// An ANSI-BBS terminal of 80 x 25: CP437 bytes as they are, bold for the bright half, and
// nothing it may not know.
inline constexpr OutputProfile OutputProfile::kCp437{
    .name = "cp437",
    .encoding = Encoding::kCp437,
    .bright_sgr = false,
    .extra_moves = false,
    .setup = "",
    .setup_homes = false,
    .restore = "",
    .restore_homes = false,
    .any_window = false,
    .probe_column = 3,  // a cell for each of its two bytes
};

inline constexpr const OutputProfile* kOutputProfiles[] = {&OutputProfile::kUtf8,
                                                           &OutputProfile::kCp437};

}  // namespace zoq
