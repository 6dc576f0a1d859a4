#include "console/renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <string_view>
#include <vector>

#include "console/colour.h"
#include "console/cp437.h"

namespace zoq {

namespace {

std::string Number(int n) { return std::to_string(n); }

// The PC's colour order (blue 1, red 4, brown 6) is not ANSI's (red 1, blue 4, yellow 3).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The colour a cell shows: on a black background the terminal's own foreground may be black
// too, so the program's default is then the light grey of an ordinary console.
int ShownColour(int colour, bool black) {
  return black && colour == kDefaultColour ? colour::kLightGrey : colour;
}

const std::string& Shortest(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

// Writes cells and moves the cursor, always by the cheapest means it knows of, and keeps
// track of where the terminal's cursor is and which colour it has.
class Emitter {
 public:
  Emitter(OutputProfile profile, bool black, int column, int row, int colour,
          bool erases = true)
      : profile_(profile), black_(black), erases_(erases), column_(column), row_(row),
        colour_(colour) {}

  // Whether an erase leaves what the program wants: not where the background must be black
  // and the terminal may erase in its own.
  bool Erases() const { return erases_; }

  void Raw(std::string_view bytes) { out_ += bytes; }
  void ForgetCursor() { column_ = row_ = 0; }
  void AssumeCursor(int column, int row) { column_ = column, row_ = row; }

  void MoveTo(int column, int row, const Screen::Row* shown_row) {
    if (column == column_ && row == row_) return;  // there already, as the next cell mostly is
    out_ += Move(column, row, shown_row);
    column_ = column;
    row_ = row;
  }

  void Glyph(const Cell& cell) {
    if (!cell.IsBlank() && Shown(cell.colour) != colour_) SetColour(cell.colour);
    out_ += GlyphBytes(cell.glyph);
    if (column_ == kColumns) {
      ForgetCursor();  // terminals disagree on what writing into the last column does
    } else {
      ++column_;
    }
  }

  void EraseToEndOfRow() { out_ += "\x1B[K"; }

  void SetColour(int colour) {
    colour = Shown(colour);
    out_ += ColourSequence(colour);
    colour_ = colour;
  }

  std::string GlyphBytes(std::uint8_t glyph) const {
    if (glyph == 0) return " ";
    switch (profile_.encoding) {
      case Encoding::kCp437:
        // The low codes are controls on the wire; no screen of the program contains them.
        if (glyph < 0x20 || glyph == 0x7F) return " ";
        return std::string(1, static_cast<char>(glyph));
      case Encoding::kUtf8: {
        std::string bytes;
        AppendUtf8(bytes, kCp437ToUnicode[glyph]);
        return bytes;
      }
    }
    return " ";  // not reached: every encoding has its case
  }

  const std::string& out() const { return out_; }
  int column() const { return column_; }
  int row() const { return row_; }
  int colour() const { return colour_; }

 private:
  int Shown(int colour) const { return ShownColour(colour, black_); }

  // Every reset is followed by the black background where the program sets it (SGR 40 is
  // among what ANSI-BBS terminals know), so that it holds through every colour.
  std::string ColourSequence(int colour) const {
    const std::string reset = black_ ? "0;40;" : "0;";
    if (profile_.bright_sgr) {
      if (colour == kDefaultColour) return colour_ < 0 ? "\x1B[0m" : "\x1B[m";
      int code = colour < 8 ? 30 + kAnsiOf[colour] : 90 + kAnsiOf[colour - 8];
      return "\x1B[" + (colour_ < 0 ? reset : "") + Number(code) + "m";
    }
    // ANSI-BBS terminals know bold as the bright half and SGR 0 as the only way back.
    if (colour == kDefaultColour) return "\x1B[0m";
    bool now_bright = colour_ >= 8 && colour_ < 16;
    bool now_dark = (colour_ >= 0 && colour_ < 8) || colour_ == kDefaultColour;
    int base = colour % 8;
    std::string fg = "3" + Number(kAnsiOf[base]);
    if (colour < 8) return now_dark ? "\x1B[" + fg + "m" : "\x1B[" + reset + fg + "m";
    if (now_bright) return "\x1B[" + fg + "m";
    if (colour_ == base) return "\x1B[1m";
    if (now_dark) return "\x1B[1;" + fg + "m";
    return "\x1B[" + reset + "1;" + fg + "m";
  }

  static std::string Absolute(int column, int row) {
    if (column == 1 && row == 1) return "\x1B[H";
    if (column == 1) return "\x1B[" + Number(row) + "H";
    return "\x1B[" + Number(row) + ";" + Number(column) + "H";
  }

  static std::string Relative(int n, char final_byte) {
    const std::string code(1, final_byte);
    return n == 1 ? "\x1B[" + code : "\x1B[" + Number(n) + code;
  }

  // The cells from `from` up to `column` written again, if they can be in the colour in
  // effect. More than eight never beat a cursor position, the longest move there is.
  std::optional<std::string> Again(int from, int column, const Screen::Row& shown_row) const {
    if (column - from > 8) return std::nullopt;
    std::string again;
    for (int c = from; c < column; ++c) {
      const Cell& cell = shown_row[c - 1];
      if (!cell.IsBlank() && cell.colour != colour_) return std::nullopt;
      again += GlyphBytes(cell.glyph);
    }
    return again;
  }

  // Along the row from column_ to `column`; writing the cells that stand there again moves
  // the cursor too. Never by CR: hosts between the program and its caller rewrite line ends.
  std::string Horizontal(int column, const Screen::Row* shown_row) const {
    if (column == column_) return "";
    std::string best;
    if (column > column_) {
      best = Relative(column - column_, 'C');
      if (shown_row) {
        if (auto again = Again(column_, column, *shown_row)) best = Shortest(best, *again);
      }
    } else {
      best = Shortest(Relative(column_ - column, 'D'), Repeat("\b", column_ - column));
    }
    if (profile_.extra_moves) best = Shortest(best, "\x1B[" + Number(column) + "G");
    return best;
  }

  // `shown_row`: what the terminal shows in the row moved to, for writing it again.
  std::string Move(int column, int row, const Screen::Row* shown_row) const {
    std::string best = Absolute(column, row);
    if (column_ == 0 || row_ == 0) return best;
    if (row == row_) return Shortest(best, Horizontal(column, shown_row));
    std::string vertical;
    if (row > row_) {
      // Not by LF: a BBS may turn each one into CR LF, and the column would be lost.
      vertical = Relative(row - row_, 'B');
    } else {
      vertical = Relative(row_ - row, 'A');
      if (profile_.extra_moves) {
        vertical = Shortest(vertical, Repeat("\x1BM", row_ - row));  // reverse index
      }
    }
    if (profile_.extra_moves) vertical = Shortest(vertical, "\x1B[" + Number(row) + "d");
    return Shortest(best, vertical + Horizontal(column, shown_row));
  }

  OutputProfile profile_;
  bool black_;
  bool erases_;
  std::string out_;
  int column_, row_, colour_;
};

// Changed cells of `from` that must become blank, from `column` to the row's end, if the
// model is blank there all the way; `last_drawn`: the model's last column not blank (0: none).
int BlankTail(const Screen::Row& from, int column, int last_drawn) {
  if (column <= last_drawn) return -1;
  int changed = 0;
  for (int c = column; c <= kColumns; ++c) changed += from[c - 1].IsBlank() ? 0 : 1;
  return changed;
}

int LastDrawn(const Screen::Row& row) {
  for (int c = kColumns; c >= 1; --c)
    if (!row[c - 1].IsBlank()) return c;
  return 0;
}

// Drawing afresh costs the erase and a byte for every non-blank cell at the least; only when
// going on costs more than that is it worth working out.
bool AfreshCouldCostLess(const Screen& model, std::size_t going_on) {
  std::size_t at_least = 4;
  for (int r = 1; r <= kRows; ++r) {
    for (const Cell& cell : model.RowAt(r)) at_least += cell.IsBlank() ? 0 : 1;
    if (at_least >= going_on) return false;
  }
  return true;
}

// The colour of the first cell drawn in row order; the default where nothing is.
int FirstColour(const Screen& model) {
  for (int r = 1; r <= kRows; ++r)
    for (const Cell& cell : model.RowAt(r))
      if (!cell.IsBlank()) return cell.colour;
  return kDefaultColour;
}

// The cursor where the model has it, once everything is drawn.
void PutCursor(Emitter& e, const Frame& frame, const Screen& model) {
  if (model.column() != e.column() || model.row() != e.row()) {
    e.MoveTo(model.column(), model.row(), &frame[model.row() - 1]);
  }
}

// What a caller reads: every glyph but the box art and the blocks (frames, rules, the title's
// letters of blocks), which only decorate.
bool Reads(const Cell& cell) { return !cell.IsBlank() && (cell.glyph < 0xB0 || cell.glyph > 0xDF); }

// When a plan's cells that read are on the screen, in bytes from the start of the stream: the
// last of them (the screen is readable then) and all of them added up (their mean wait, times
// how many they are, which every plan of one change has the same).
struct Reading {
  std::size_t last = 0, total = 0;
  void Drawn(const Emitter& e, const Cell& cell) {
    if (!Reads(cell)) return;
    last = e.out().size();
    total += last;
  }
  bool NoLaterThan(const Reading& other) const {
    return last <= other.last && total <= other.total;
  }
};

// Draws every changed cell of `model` over `frame` in row order, erasing a blank tail of a
// row at once, then puts the cursor where the model has it.
void DrawChanges(Emitter& e, Frame& frame, const Screen& model, Reading& reading) {
  for (int r = 1; r <= kRows; ++r) {
    const Screen::Row& want = model.RowAt(r);
    Screen::Row& have = frame[r - 1];
    if (std::memcmp(have.data(), want.data(), sizeof want) == 0) continue;  // unchanged
    const int last_drawn = LastDrawn(want);
    for (int c = 1; c <= kColumns; ++c) {
      if (have[c - 1].LooksLike(want[c - 1])) continue;
      int tail = e.Erases() ? BlankTail(have, c, last_drawn) : -1;
      if (tail >= 3 || (tail > 0 && c == kColumns)) {
        e.MoveTo(c, r, &have);
        e.EraseToEndOfRow();
        for (int k = c; k <= kColumns; ++k) have[k - 1] = Cell{};
        break;
      }
      e.MoveTo(c, r, &have);
      e.Glyph(want[c - 1]);
      reading.Drawn(e, want[c - 1]);
      have[c - 1] = want[c - 1];
    }
  }
  PutCursor(e, frame, model);
}

// Makes blank, in row order, what must become blank: a blank tail of a row by one erase, other
// cells by a space.
void DrawBlanks(Emitter& e, Frame& frame, const Screen& model) {
  for (int r = 1; r <= kRows; ++r) {
    const Screen::Row& want = model.RowAt(r);
    Screen::Row& have = frame[r - 1];
    const int last_drawn = LastDrawn(want);
    for (int c = 1; c <= kColumns; ++c) {
      if (!want[c - 1].IsBlank() || have[c - 1].IsBlank()) continue;
      const int tail = e.Erases() ? BlankTail(have, c, last_drawn) : -1;
      e.MoveTo(c, r, &have);
      if (tail >= 3 || (tail > 0 && c == kColumns)) {
        e.EraseToEndOfRow();
        for (int k = c; k <= kColumns; ++k) have[k - 1] = Cell{};
        break;
      }
      e.Glyph(Cell{});
      have[c - 1] = Cell{};
    }
  }
}

// What a plan that leaves the pen in another colour than row order would is charged: the
// colour sequence the next change (an echo in the answers' colour, say) would then send.
constexpr std::size_t kPenLeftElsewhere = 5;

// A row's cells of one colour next to each other, all to be drawn; `reads` where any of them
// does.
struct Run {
  int row, first, last, colour;
  bool reads;
};

// The runs that `model` has where `frame` looks different, in row order. Runs of a colour
// apart by blanks, up to as many as the shortest move across costs bytes, are one: the blanks
// are written again on the way.
std::vector<Run> RunsToDraw(const Frame& frame, const Screen& model, bool black) {
  constexpr int kGap = 3;  // ESC [ C
  std::vector<Run> runs;
  for (int r = 1; r <= kRows; ++r) {
    const Screen::Row& want = model.RowAt(r);
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = want[c - 1];
      if (cell.IsBlank() || frame[r - 1][c - 1].LooksLike(cell)) continue;
      const int colour = ShownColour(cell.colour, black);
      bool joins = !runs.empty() && runs.back().row == r && runs.back().colour == colour &&
                   c - runs.back().last - 1 <= kGap;
      for (int k = joins ? runs.back().last + 1 : c; k < c; ++k)
        joins = joins && want[k - 1].IsBlank();
      if (joins) {
        runs.back().last = c;
        runs.back().reads = runs.back().reads || Reads(cell);
      } else {
        runs.push_back({r, c, c, colour, Reads(cell)});
      }
    }
  }
  return runs;
}

void DrawRun(Emitter& e, Frame& frame, const Screen& model, const Run& run, Reading& reading) {
  Screen::Row& have = frame[run.row - 1];
  for (int c = run.first; c <= run.last; ++c) {
    const Cell& cell = model.RowAt(run.row)[c - 1];
    if (cell.IsBlank()) continue;  // made blank already
    e.MoveTo(c, run.row, &have);
    e.Glyph(cell);
    reading.Drawn(e, cell);
    have[c - 1] = cell;
  }
}

// A plan's bytes, and what leaving the pen in another colour than row order would cost the
// next change.
std::size_t Score(const Emitter& plan, int row_order_colour) {
  return plan.out().size() + (plan.colour() == row_order_colour ? 0 : kPenLeftElsewhere);
}

// Whether `start_frame` has anything that must become blank.
bool AnyBlanks(const Frame& start_frame, const Screen& model) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c)
      if (model.RowAt(r)[c - 1].IsBlank() && !start_frame[r - 1][c - 1].IsBlank()) return true;
  return false;
}

// The change from `start` over `start_frame` drawn in two other ways, both in reading order
// (top to bottom, each row from left to right, so that a question comes before its slot):
// what must become blank first, then row order (as a marker moves up: the old one goes, then
// the new one comes); and what reads first, then the decoration (frames, rules, the title's
// art), so that on a slow line a caller reads the questions while the frames come. Kept in
// `plan` (the row-order plan, whose cells that read came as `row_order` says) and `frame`
// where it costs fewer bytes, the second only where what reads comes no later, one by one
// or on the whole. (Drawing a colour at a time over the whole screen saves more bytes, but
// draws the brackets first and the questions last; a row a colour at a time costs more than
// row order.)
void Improve(Emitter& plan, Frame& frame, const Reading& row_order, const Emitter& start,
             const Frame& start_frame, const Screen& model, bool black) {
  const std::vector<Run> runs = RunsToDraw(start_frame, model, black);
  const int row_order_colour = plan.colour();
  Reading reference = row_order;
  auto draw = [&](bool reading_first) {
    Emitter other = start;
    Frame drawn = start_frame;
    Reading reading;
    DrawBlanks(other, drawn, model);
    for (const Run& run : runs)
      if (!reading_first || run.reads) DrawRun(other, drawn, model, run, reading);
    if (reading_first)
      for (const Run& run : runs)
        if (!run.reads) DrawRun(other, drawn, model, run, reading);
    PutCursor(other, drawn, model);
    return std::make_tuple(std::move(other), std::move(drawn), reading);
  };
  if (AnyBlanks(start_frame, model)) {
    auto [other, drawn, reading] = draw(false);
    if (Score(other, row_order_colour) < Score(plan, row_order_colour)) {
      plan = std::move(other), frame = drawn, reference = reading;
    }
  }
  const auto reads = [](const Run& run) { return run.reads; };
  if (std::all_of(runs.begin(), runs.end(), reads) || std::none_of(runs.begin(), runs.end(), reads))
    return;  // row order is reading first
  auto [other, drawn, reading] = draw(true);
  if (Score(other, row_order_colour) <= Score(plan, row_order_colour) &&
      reading.NoLaterThan(reference) && reading.total < reference.total) {
    plan = std::move(other), frame = drawn;
  }
}

}  // namespace

Renderer::Renderer(OutputProfile profile, Background background)
    : profile_(profile),
      black_(background != Background::kTerminal),
      every_cell_(background == Background::kBlackEveryCell) {}

void Renderer::GiveColoursBack() {
  if (!black_) return;
  black_ = false;
  colour_ = -1;         // reset at the next render, before anything is erased,
  erase_whole_ = true;  // and every cell erased in the terminal's own colours
}

std::string Renderer::Setup() const { return std::string(profile_.setup); }

// SGR with no parameter is SGR 0; ANSI-BBS terminals are sent the 0 they expect.
std::string Renderer::RestoreModes() const {
  return (profile_.bright_sgr ? "\x1B[m" : "\x1B[0m") + std::string(profile_.restore);
}

// The last row with anything on it, in the model or in what the terminal was last sent.
int Renderer::LastRowDrawn(const Screen& model) const {
  auto drawn = [](const Screen::Row& row) {
    return std::any_of(row.begin(), row.end(), [](const Cell& c) { return !c.IsBlank(); });
  };
  for (int r = kRows; r >= 1; --r) {
    if (drawn(model.RowAt(r)) || (shown_known_ && drawn(shown_[r - 1]))) return r;
  }
  return 0;
}

std::string Renderer::Teardown(const Screen& model, Cursor cursor) const {
  std::string out = RestoreModes();
  if (cursor == Cursor::kBelow) {
    // Absolute, since the cursor may be anywhere (the terminal may not have had the last
    // frame); below the last row is one line feed further on.
    const int last = LastRowDrawn(model);
    if (last < kRows) return out + "\x1B[" + Number(last + 1) + "H";
    return out + "\x1B[" + Number(kRows) + "H\n";
  }
  if (profile_.restore_homes) {
    // Giving the modes back homed the cursor: put it back where the program left it.
    Emitter emitter(profile_, false, 1, 1, 0);
    emitter.MoveTo(model.column(), model.row(), nullptr);
    out += emitter.out();
  }
  return out;
}

std::string Renderer::Ending(const Screen& model, Cursor cursor) {
  const std::uint64_t bells = model.bells() - bells_seen_;
  std::string drawn = Render(model) + Teardown(model, cursor);
  // A blank screen with the cursor at home, where giving the modes back homes the cursor:
  // an erase after them is all there is left to do.
  bool blank = true;
  for (int r = 1; r <= kRows; ++r) blank = blank && LastDrawn(model.RowAt(r)) == 0;
  if (cursor == Cursor::kWhereLeft && profile_.restore_homes && blank && model.column() == 1 &&
      model.row() == 1) {
    const std::string erased = RestoreModes() + "\x1B[J" + std::string(bells, '\a');
    if (erased.size() < drawn.size()) return erased;
  }
  return drawn;
}

void Renderer::Invalidate() {
  shown_known_ = false;
  colour_ = -1;
}

std::string Renderer::Render(const Screen& model) {
  const std::uint64_t scrolls = model.scrolls() - scrolls_seen_;
  scrolls_seen_ = model.scrolls();
  // What an erase leaves: a blank, or where the terminal may erase in its own background
  // while the program's must be black, a cell that no model has, so that it is written.
  const bool erases = !(black_ && every_cell_);
  const Cell erased_cell = erases ? Cell{} : Cell{0xFF, 0xFE};

  // Either go on from what the terminal shows, worked out in the shown frame itself, or erase
  // it and draw afresh; send the cheaper.
  std::optional<Emitter> going_on;
  Reading going_on_reading, afresh_reading;
  std::optional<std::pair<Emitter, Frame>> going_from;  // where going on starts from
  if (shown_known_ && !erase_whole_ && scrolls < static_cast<std::uint64_t>(kRows)) {
    Emitter& e = going_on.emplace(profile_, black_, column_, row_, colour_, erases);
    if (scrolls > 0) {
      // From column 1, where a host that turns LF into CR LF leaves the cursor as it was.
      e.MoveTo(1, kRows, nullptr);
      e.Raw(Repeat("\n", static_cast<int>(scrolls)));
      std::move(shown_.begin() + static_cast<long>(scrolls), shown_.end(), shown_.begin());
      for (int r = kRows - static_cast<int>(scrolls); r < kRows; ++r) shown_[r].fill(erased_cell);
    }
    going_from.emplace(e, shown_);
    DrawChanges(e, shown_, model, going_on_reading);
  }
  Emitter* chosen = going_on ? &*going_on : nullptr;
  std::optional<Emitter> afresh;
  std::optional<Emitter> erased;
  Frame erased_frame{};
  if (!going_on || AfreshCouldCostLess(model, going_on->out().size())) {
    Frame fresh{};
    Emitter& e = afresh.emplace(profile_, black_, 0, 0, colour_, erases);
    if (!shown_known_) e.Raw(Setup());
    // An unknown pen (an earlier program's bold, reverse or background) is reset before the
    // erase, which fills with the background in effect: in the first colour drawn, so that
    // the reset costs nothing.
    if (colour_ < 0) e.SetColour(FirstColour(model));
    e.Raw("\x1B[2J");
    if (!shown_known_ && profile_.setup_homes) {
      e.AssumeCursor(1, 1);  // the set-up homed it, and the erase keeps it
    } else {
      e.ForgetCursor();  // some terminals home the cursor on erase, some do not
    }
    for (Screen::Row& row : fresh) row.fill(erased_cell);
    erased_frame = fresh;
    erased.emplace(e);
    DrawChanges(e, fresh, model, afresh_reading);
    if (!going_on || e.out().size() < going_on->out().size()) {
      chosen = &e;
      shown_ = fresh;
    }
  }
  // The way chosen drawn in other orders as well, the shortest kept.
  if (afresh && chosen == &*afresh) {
    Improve(*chosen, shown_, afresh_reading, *erased, erased_frame, model, black_);
  } else if (going_from) {
    Improve(*chosen, shown_, going_on_reading, going_from->first, going_from->second, model,
            black_);
  }
  column_ = chosen->column(), row_ = chosen->row(), colour_ = chosen->colour();
  std::string result = chosen->out();
  for (; bells_seen_ < model.bells(); ++bells_seen_) result += '\a';
  shown_known_ = true;
  erase_whole_ = false;
  return result;
}

}  // namespace zoq
