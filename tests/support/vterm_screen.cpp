/*
 * Emulates the terminal at the far end of the program's line, and checks its screen against stored
 * fixtures. Feed recodes bytes to UTF-8 where the profile needs it and writes them to one libvterm
 * instance; the reading methods query that instance, so they show the state after the last Feed.
 * Replies that libvterm makes meanwhile gather until TakeAnswers. Positions are 1-based for
 * callers and 0-based inside libvterm, and its palette indexes become PC colour numbers on the way
 * out.
 */
#include "support/vterm_screen.h"

#include <vterm.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "console/cp437.h"

namespace zoq::testing {

namespace {

// libvterm's palette index back to the PC colour number.
int PcColourOf(int ansi_index) {
  // ANSI counts red as 1 and blue as 4, the PC the reverse, so those two bits swap: index 12 is 4
  // plus bright, which gives 1 + 8 = 9.
  static constexpr int kPcOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // -2 equals neither a PC colour nor the -1 of the default, so such a colour matches no fixture
  // cell that has a glyph.
  if (ansi_index < 0 || ansi_index > 15) return -2;
  return kPcOf[ansi_index % 8] + (ansi_index >= 8 ? 8 : 0);
}

std::u32string Utf32(std::string_view utf8) {
  std::u32string out;
  Utf8Decoder decoder;
  for (char ch : utf8) {
    char32_t c;
    if (decoder.Feed(static_cast<std::uint8_t>(ch), c)) out.push_back(c);
  }
  return out;
}

}  // namespace

VTermScreenModel::VTermScreenModel(OutputProfile profile, int columns, int rows)
    : profile_(profile) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  // ANSI-BBS terminals show bold as the bright half of the palette.
  vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 1);
  // libvterm keeps this pointer for its callbacks, so the object must stay at its address; the
  // deleted copy operations ensure that.
  vterm_output_set_callback(
      vt_,
      [](const char* bytes, std::size_t length, void* user) {
        static_cast<VTermScreenModel*>(user)->answers_.append(bytes, length);
      },
      this);
}

std::string VTermScreenModel::TakeAnswers() {
  std::string answers;
  answers.swap(answers_);
  return answers;
}

// The screen and state handles belong to vt_ and go with it.
VTermScreenModel::~VTermScreenModel() { vterm_free(vt_); }

void VTermScreenModel::Feed(std::string_view bytes) {
  std::string utf8;
  switch (profile_.encoding) {
    case Encoding::kCp437:
      for (char ch : bytes) {
        auto b = static_cast<std::uint8_t>(ch);
        // The lower half passes unchanged so that escape sequences and line feeds still work;
        // 0xB1, for one, becomes U+2592.
        if (b < 0x80) {
          utf8.push_back(ch);
        } else {
          AppendUtf8(utf8, kCp437ToUnicode[b]);
        }
      }
      break;
    case Encoding::kUtf8:
      utf8 = bytes;
      break;
  }
  // On this path neither sequence_ nor pen_ is kept, so a colour set before EraseInOwnBackground
  // is called is not restored after an erase.
  if (!own_background_erase_) {
    vterm_input_write(vt_, utf8.data(), utf8.size());
    return;
  }
  // libvterm erases in the pen's background: an erase (CSI J, CSI K) or a scroll at the
  // bottom row is done here in the default background, and the pen set again after it.
  auto write = [&](std::string_view text) { vterm_input_write(vt_, text.data(), text.size()); };
  int rows = 0, columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  for (char c : utf8) {
    if (sequence_.empty() && c != '\x1B') {
      // Only a line feed on the last row scrolls. Writing byte by byte keeps libvterm's cursor
      // current for this test.
      if (c == '\n' && cursor_row() == rows) {
        write("\x1B[49m\n");
        write(pen_);
      } else {
        write(std::string_view(&c, 1));
      }
      continue;
    }
    // A member, not a local, so a sequence split between two Feed calls is still joined.
    sequence_ += c;
    const bool csi = sequence_.size() >= 2 && sequence_[1] == '[';
    // A CSI sequence ends at a byte from 0x40 to 0x7E. The '[' is itself in that range, hence the
    // size check; any other escape counts as done after two bytes.
    const bool done = sequence_.size() >= 2 && (!csi || (sequence_.size() > 2 && c >= 0x40 && c <= 0x7E));
    if (!done) continue;
    if (csi && (c == 'J' || c == 'K')) {
      write("\x1B[49m" + sequence_);
      write(pen_);
    } else {
      write(sequence_);
      if (csi && c == 'm') {
        const std::string params = sequence_.substr(2, sequence_.size() - 3);
        // A leading reset makes older colours irrelevant, so pen_ restarts with it: after "0;1"
        // and then "44", a replay sends just those two.
        if (params.empty() || params == "0" || params.starts_with("0;")) pen_.clear();
        pen_ += sequence_;
      }
    }
    sequence_.clear();
  }
}

TermCell VTermScreenModel::At(int column, int row) const {
  VTermScreenCell cell{};
  VTermPos pos{row - 1, column - 1};
  vterm_screen_get_cell(screen_, pos, &cell);
  // An unwritten cell holds 0 and reads as a space; of a glyph with combining marks only the base
  // character is kept.
  TermCell out{cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]), -1};
  if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) {
    out.colour = VTERM_COLOR_IS_INDEXED(&cell.fg) ? PcColourOf(cell.fg.indexed.idx) : -2;
  }
  if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) {
    out.background = VTERM_COLOR_IS_INDEXED(&cell.bg) ? PcColourOf(cell.bg.indexed.idx) : -2;
  }
  out.bold = cell.attrs.bold != 0;
  out.reverse = cell.attrs.reverse != 0;
  return out;
}

int VTermScreenModel::cursor_column() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int VTermScreenModel::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

Pen VTermScreenModel::pen() const {
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue bold{}, foreground{};
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &foreground);
  Pen pen{bold.boolean != 0, -1};
  if (!VTERM_COLOR_IS_DEFAULT_FG(&foreground.color) && VTERM_COLOR_IS_INDEXED(&foreground.color)) {
    pen.foreground = PcColourOf(foreground.color.indexed.idx);
  }
  return pen;
}

std::string VTermScreenModel::RowText(int row) const {
  std::string out;
  for (int c = 1; c <= 80; ++c) AppendUtf8(out, At(c, row).glyph);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FixturePath(const std::string& name) { return std::string(ZOQ_FIXTURES) + "/" + name; }

ScreenFixture LoadFixture(const std::string& name) {
  std::istringstream in(ReadFile(FixturePath(name)));
  ScreenFixture fixture;
  std::string line;
  bool colours = false;
  while (std::getline(in, line)) {
    if (line == "--") {
      colours = true;
    } else if (colours) {
      fixture.colours.push_back(line);
    } else {
      fixture.glyphs.push_back(Utf32(line));
    }
  }
  // Only the number of rows is checked here; a row shorter than 80 makes at() throw in
  // CompareWithFixture.
  if (fixture.glyphs.size() != 25 || fixture.colours.size() != 25) {
    throw std::runtime_error("fixture " + name + " must have 25 rows of each");
  }
  return fixture;
}

std::string CompareWithFixture(const VTermScreenModel& screen, const ScreenFixture& fixture) {
  std::ostringstream report;
  int differences = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      char32_t want = fixture.glyphs[r - 1].at(c - 1);
      char map = fixture.colours[r - 1].at(c - 1);
      // '.' gives -1, '7' gives 7 and 'c' gives 12.
      int want_colour = map == '.' ? -1 : (map <= '9' ? map - '0' : map - 'a' + 10);
      TermCell have = screen.At(c, r);
      bool glyph_ok = want == have.glyph;
      // A blank shows no foreground, so its colour may differ. Background, bold and reverse are
      // not compared.
      bool colour_ok = want == U' ' || want_colour == have.colour;
      if (!glyph_ok || !colour_ok) {
        // The count goes on past the 12 cells listed, so the closing line gives the total, not the
        // remainder.
        if (++differences <= 12) {
          std::string w, h;
          AppendUtf8(w, want);
          AppendUtf8(h, have.glyph);
          report << "(" << c << "," << r << "): want '" << w << "' colour " << want_colour
                 << ", have '" << h << "' colour " << have.colour << "\n";
        }
      }
    }
  }
  if (differences > 12) report << "... " << differences << " cells differ\n";
  if (differences > 0) {
    report << "screen:\n";
    for (int r = 1; r <= 25; ++r) report << screen.RowText(r) << "|\n";
  }
  return report.str();
}

}  // namespace zoq::testing
