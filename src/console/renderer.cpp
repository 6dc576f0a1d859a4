#include "console/renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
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
  Emitter(OutputProfile profile, bool black, int column, int row, int colour)
      : profile_(profile), black_(black), column_(column), row_(row), colour_(colour) {}

  void Raw(std::string_view bytes) { out_ += bytes; }
  void ForgetCursor() { column_ = row_ = 0; }
  void AssumeCursor(int column, int row) { column_ = column, row_ = row; }

  void MoveTo(int column, int row, const Screen::Row* shown_row) {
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
    if (!profile_.utf8_glyphs) {
      // The low codes are controls on the wire; no screen of the program contains them.
      if (glyph < 0x20 || glyph == 0x7F) return " ";
      return std::string(1, static_cast<char>(glyph));
    }
    std::string bytes;
    AppendUtf8(bytes, kCp437ToUnicode[glyph]);
    return bytes;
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

  std::string Absolute(int column, int row) const {
    if (column == 1 && row == 1) return "\x1B[H";
    if (column == 1) return "\x1B[" + Number(row) + "H";
    return "\x1B[" + Number(row) + ";" + Number(column) + "H";
  }

  static std::string Relative(int n, char final_byte) {
    return n == 1 ? std::string("\x1B[") + final_byte : "\x1B[" + Number(n) + final_byte;
  }

  // The cells from `from` up to `column` written again, if they can be in the colour in effect.
  std::optional<std::string> Again(int from, int column, const Screen::Row& shown_row) const {
    std::string again;
    for (int c = from; c < column; ++c) {
      const Cell& cell = shown_row[c - 1];
      if (!cell.IsBlank() && cell.colour != colour_) return std::nullopt;
      again += GlyphBytes(cell.glyph);
    }
    return again;
  }

  // Along the row from column_ to `column`; writing the cells that stand there again moves
  // the cursor too.
  std::string Horizontal(int column, const Screen::Row* shown_row) const {
    if (column == column_) return "";
    std::string best = "\r" + (column > 1 ? Relative(column - 1, 'C') : "");
    if (shown_row && column > 1) {
      if (auto again = Again(1, column, *shown_row)) best = Shortest(best, "\r" + *again);
    }
    if (profile_.extra_moves) best = Shortest(best, "\x1B[" + Number(column) + "G");
    if (column > column_) {
      best = Shortest(best, Relative(column - column_, 'C'));
      if (shown_row) {
        if (auto again = Again(column_, column, *shown_row)) best = Shortest(best, *again);
      }
    } else {
      best = Shortest(best, Relative(column_ - column, 'D'));
      best = Shortest(best, Repeat("\b", column_ - column));
    }
    return best;
  }

  // `shown_row`: what the terminal shows in the row moved to, for writing it again.
  std::string Move(int column, int row, const Screen::Row* shown_row) const {
    std::string best = Absolute(column, row);
    if (column_ == 0 || row_ == 0) return best;
    if (row == row_) return Shortest(best, Horizontal(column, shown_row));
    std::string vertical;
    if (row > row_) {
      vertical = Shortest(Repeat("\n", row - row_), Relative(row - row_, 'B'));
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
  std::string out_;
  int column_, row_, colour_;
};

// Changed cells of `from` that must become blank, from `column` to the row's end, if the
// model is blank there all the way.
int BlankTail(const Screen::Row& model, const Screen::Row& from, int column) {
  int changed = 0;
  for (int c = column; c <= kColumns; ++c) {
    if (!model[c - 1].IsBlank()) return -1;
    if (!from[c - 1].IsBlank()) ++changed;
  }
  return changed;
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

// The rows of `frame` that would look different as `model`.
int ChangedRows(const Frame& frame, const Screen& model) {
  int changed = 0;
  for (int r = 1; r <= kRows; ++r) {
    const Screen::Row& want = model.RowAt(r);
    const Screen::Row& have = frame[r - 1];
    for (int c = 0; c < kColumns; ++c) {
      if (!have[c].LooksLike(want[c])) {
        ++changed;
        break;
      }
    }
  }
  return changed;
}

// The cursor where the model has it, once everything is drawn.
void PutCursor(Emitter& e, const Frame& frame, const Screen& model) {
  if (model.column() != e.column() || model.row() != e.row()) {
    e.MoveTo(model.column(), model.row(), &frame[model.row() - 1]);
  }
}

// Draws every changed cell of `model` over `frame` in row order (or from the bottom row up),
// erasing a blank tail of a row at once, then puts the cursor where the model has it.
void DrawChanges(Emitter& e, Frame& frame, const Screen& model, bool bottom_up = false) {
  for (int i = 1; i <= kRows; ++i) {
    const int r = bottom_up ? kRows + 1 - i : i;
    const Screen::Row& want = model.RowAt(r);
    Screen::Row& have = frame[r - 1];
    if (std::memcmp(have.data(), want.data(), sizeof want) == 0) continue;  // unchanged
    for (int c = 1; c <= kColumns; ++c) {
      if (have[c - 1].LooksLike(want[c - 1])) continue;
      int tail = BlankTail(want, have, c);
      if (tail >= 3 || (tail > 0 && c == kColumns)) {
        e.MoveTo(c, r, &have);
        e.EraseToEndOfRow();
        for (int k = c; k <= kColumns; ++k) have[k - 1] = Cell{};
        break;
      }
      e.MoveTo(c, r, &have);
      e.Glyph(want[c - 1]);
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
    for (int c = 1; c <= kColumns; ++c) {
      if (!want[c - 1].IsBlank() || have[c - 1].IsBlank()) continue;
      const int tail = BlankTail(want, have, c);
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

// Draws the changes of `model` over `frame` run by run, always the run nearest in bytes next:
// the cursor's way there as a rough count, and a colour change where its colour is another;
// the runs of `last_colour` last, so that the pen is left in it.
void DrawNearestFirst(Emitter& e, Frame& frame, const Screen& model, bool black,
                      int last_colour) {
  DrawBlanks(e, frame, model);
  struct Run {
    int row, first, last, colour;
  };
  std::vector<Run> runs;
  for (int r = 1; r <= kRows; ++r) {
    const Screen::Row& want = model.RowAt(r);
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = want[c - 1];
      if (cell.IsBlank() || frame[r - 1][c - 1].LooksLike(cell)) continue;
      const int colour = ShownColour(cell.colour, black);
      if (!runs.empty() && runs.back().row == r && runs.back().last == c - 1 &&
          runs.back().colour == colour) {
        runs.back().last = c;
      } else {
        runs.push_back({r, c, c, colour});
      }
    }
  }
  // The bytes of a move as the Emitter would roughly find it: line feeds or a relative move
  // down, cells written again or a relative move across, CR to the first column, or a CUP.
  auto digits = [](int n) { return n < 10 ? 1 : 2; };
  auto way = [&](int column, int row, const Run& to) {
    const int cup = 3 + digits(to.row) + digits(to.first) + 1;
    if (column == 0 || row == 0) return cup;
    if (row == to.row && column == to.first) return 0;
    const int dr = to.row - row, dc = to.first - column;
    const int vertical = dr == 0 ? 0 : dr > 0 && dr < 4 ? dr : 3 + digits(std::abs(dr));
    const int across = dc == 0                ? 0
                       : dc > 0 && dc <= 3    ? dc
                       : to.first == 1        ? 1
                                              : 3 + digits(std::abs(dc));
    return std::min(vertical + across, cup);
  };
  std::vector<bool> done(runs.size(), false);
  for (std::size_t left = runs.size(); left > 0; --left) {
    std::size_t best = 0;
    int best_cost = 1 << 30;
    const bool others_left = std::any_of(runs.begin(), runs.end(), [&](const Run& run) {
      return !done[static_cast<std::size_t>(&run - runs.data())] && run.colour != last_colour;
    });
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (done[i] || (others_left && runs[i].colour == last_colour)) continue;
      const int cost = way(e.column(), e.row(), runs[i]) + (runs[i].colour != e.colour() ? 5 : 0);
      if (cost < best_cost) best_cost = cost, best = i;
    }
    done[best] = true;
    const Run& run = runs[best];
    Screen::Row& have = frame[run.row - 1];
    for (int c = run.first; c <= run.last; ++c) {
      e.MoveTo(c, run.row, &have);
      e.Glyph(model.RowAt(run.row)[c - 1]);
      have[c - 1] = model.RowAt(run.row)[c - 1];
    }
  }
  PutCursor(e, frame, model);
}

// Draws the changes of `model` over `frame` a colour at a time: first what must become
// blank, in row order; then, for each colour in `colours`, every cell of it in row order,
// moving between them by the cheapest means (writing again what stands in between where
// it is blank or already of the colour). Each colour is set once, where row order would set
// it at every boundary between colours.
void DrawByColour(Emitter& e, Frame& frame, const Screen& model, const std::vector<int>& colours,
                  bool black) {
  DrawBlanks(e, frame, model);
  for (int colour : colours) {
    for (int r = 1; r <= kRows; ++r) {
      const Screen::Row& want = model.RowAt(r);
      Screen::Row& have = frame[r - 1];
      for (int c = 1; c <= kColumns; ++c) {
        const Cell& cell = want[c - 1];
        if (cell.IsBlank() || have[c - 1].LooksLike(cell) ||
            ShownColour(cell.colour, black) != colour)
          continue;
        e.MoveTo(c, r, &have);
        e.Glyph(cell);
        have[c - 1] = cell;
      }
    }
  }
  PutCursor(e, frame, model);
}

// The colours of the cells to draw, each once, in two orders: as row order meets them, and
// the other way round; both end with the colour row order ends with, so that the pen is left
// as it would have been (the next change, an echo say, often needs it).
std::vector<std::vector<int>> ColourOrders(const Frame& frame, const Screen& model, bool black) {
  std::vector<int> met;
  int last = -1;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = model.RowAt(r)[c - 1];
      if (cell.IsBlank() || frame[r - 1][c - 1].LooksLike(cell)) continue;
      last = ShownColour(cell.colour, black);
      if (std::find(met.begin(), met.end(), last) == met.end()) met.push_back(last);
    }
  }
  if (met.size() < 2) return {};  // one colour: row order already sets it once
  met.erase(std::find(met.begin(), met.end(), last));
  std::vector<int> reversed(met.rbegin(), met.rend());
  met.push_back(last);
  reversed.push_back(last);
  if (reversed == met) return {met};
  return {met, reversed};
}

// A plan's bytes, and what leaving the pen in another colour than row order would costs the
// next change (an echo in the answers' colour, say): a colour sequence.
class Score {
 public:
  explicit Score(int row_order_colour) : colour_(row_order_colour) {}
  std::size_t operator()(const Emitter& plan) const {
    return plan.out().size() + (plan.colour() == colour_ ? 0 : 5);
  }

 private:
  int colour_;
};

// Draws the change from `start` over `start_frame` in the other orders too, and keeps in
// `plan` and `frame` the shortest: a colour at a time, and nearest first, with the pen left as
// the row-order plan already in `plan` leaves it, and without.
void Improve(Emitter& plan, Frame& frame, const Emitter& start, const Frame& start_frame,
             const Screen& model, bool black) {
  const int row_order_colour = plan.colour();
  const Score score(row_order_colour);
  auto consider = [&](const auto& draw) {
    Emitter other = start;
    Frame drawn = start_frame;
    draw(other, drawn);
    if (score(other) < score(plan)) {
      plan = other;
      frame = drawn;
    }
  };
  for (const auto& colours : ColourOrders(start_frame, model, black)) {
    consider([&](Emitter& e, Frame& f) { DrawByColour(e, f, model, colours, black); });
  }
  for (int last : {row_order_colour, -2}) {
    consider([&](Emitter& e, Frame& f) { DrawNearestFirst(e, f, model, black, last); });
  }
}

}  // namespace

Renderer::Renderer(OutputProfile profile, Background background)
    : profile_(profile), black_(background == Background::kBlack) {}

void Renderer::GiveColoursBack() {
  if (!black_) return;
  black_ = false;
  colour_ = -1;         // reset at the next render, before anything is erased,
  erase_whole_ = true;  // and every cell erased in the terminal's own colours
}

std::string Renderer::Setup() const { return std::string(profile_.setup); }

std::string Renderer::RestoreModes() const { return "\x1B[0m" + std::string(profile_.restore); }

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

void Renderer::Invalidate() {
  shown_known_ = false;
  colour_ = -1;
}

std::string Renderer::Render(const Screen& model) {
  const std::uint64_t scrolls = model.scrolls() - scrolls_seen_;
  scrolls_seen_ = model.scrolls();

  // Either go on from what the terminal shows, worked out in the shown frame itself, or erase
  // it and draw afresh; send the cheaper.
  std::optional<Emitter> going_on;
  std::optional<std::pair<Emitter, Frame>> going_from;  // where going on starts from
  if (shown_known_ && !erase_whole_ && scrolls < static_cast<std::uint64_t>(kRows)) {
    Emitter& e = going_on.emplace(profile_, black_, column_, row_, colour_);
    if (scrolls > 0) {
      e.MoveTo(e.column() == 0 ? 1 : e.column(), kRows, nullptr);
      e.Raw(Repeat("\n", static_cast<int>(scrolls)));
      std::move(shown_.begin() + static_cast<long>(scrolls), shown_.end(), shown_.begin());
      for (int r = kRows - static_cast<int>(scrolls); r < kRows; ++r) shown_[r].fill(Cell{});
    }
    // A change confined to two rows may cost less the other way round: the marker moving
    // up is erased on its old row on the way to the new one.
    going_from.emplace(e, shown_);
    Frame other = shown_;
    DrawChanges(e, shown_, model);
    if (ChangedRows(other, model) == 2) {
      Emitter alternative = going_from->first;
      DrawChanges(alternative, other, model, true);
      if (alternative.out().size() < e.out().size()) {
        e = alternative;
        shown_ = other;
      }
    }
  }
  Emitter* chosen = going_on ? &*going_on : nullptr;
  std::optional<Emitter> afresh;
  std::optional<Emitter> erased;
  if (!going_on || AfreshCouldCostLess(model, going_on->out().size())) {
    Frame fresh{};
    Emitter& e = afresh.emplace(profile_, black_, 0, 0, colour_);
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
    erased.emplace(e);
    DrawChanges(e, fresh, model);
    if (!going_on || e.out().size() < going_on->out().size()) {
      chosen = &e;
      shown_ = fresh;
    }
  }
  // The way chosen drawn in other orders as well, the shortest kept.
  if (afresh && chosen == &*afresh) {
    Improve(*chosen, shown_, *erased, Frame{}, model, black_);
  } else if (going_from) {
    Improve(*chosen, shown_, going_from->first, going_from->second, model, black_);
  }
  column_ = chosen->column(), row_ = chosen->row(), colour_ = chosen->colour();
  std::string result = chosen->out();
  for (; bells_seen_ < model.bells(); ++bells_seen_) result += '\a';
  shown_known_ = true;
  erase_whole_ = false;
  return result;
}

}  // namespace zoq
