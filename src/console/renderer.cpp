#include "console/renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/colour.h"
#include "console/cp437.h"

namespace zoq {

namespace {

// How many bytes a stream has, without the stream: what a plan compares ways by.
class Length {
 public:
  Length() = default;
  explicit Length(std::size_t size) : size_(size) {}
  explicit Length(std::string_view bytes) : size_(bytes.size()) {}
  std::size_t size() const { return size_; }
  friend Length operator+(Length a, Length b) { return Length(a.size_ + b.size_); }

 private:
  std::size_t size_ = 0;
};

template <class T>
T Number(int n) {
  if constexpr (std::is_same_v<T, Length>) {
    return Length(n < 10 ? 1u : n < 100 ? 2u : 3u);
  } else {
    return std::to_string(n);
  }
}

std::string Number(int n) { return Number<std::string>(n); }

// The PC's colour order (blue 1, red 4, brown 6) is not ANSI's (red 1, blue 4, yellow 3).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

Length Repeat(Length s, int n) { return Length(s.size() * static_cast<std::size_t>(n)); }

// The colour a cell shows: on a black background the terminal's own foreground may be black
// too, so the program's default is then the light grey of an ordinary console.
int ShownColour(int colour, bool black) {
  return black && colour == kDefaultColour ? colour::kLightGrey : colour;
}

template <class T>
const T& Shortest(const T& a, const T& b) {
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
    if (column == column_ && row == row_) return;  // there already, as the next cell mostly is
    out_ += Move<std::string>(column, row, shown_row);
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

  // A new stream from the same terminal in another state.
  Emitter At(int column, int row, int colour) const {
    return Emitter(profile_, black_, column, row, colour);
  }

  // What a move there and a change to a colour would cost from where the terminal is now.
  std::size_t MoveCost(int column, int row, const Screen::Row* shown_row) const {
    if (column == column_ && row == row_) return 0;
    return Move<Length>(column, row, shown_row).size();
  }
  std::size_t ColourCost(int colour) const {
    colour = Shown(colour);
    return colour == colour_ ? 0 : ColourSequence(colour).size();
  }

  // GlyphBytes(glyph).size(), without making the bytes.
  std::size_t GlyphSize(std::uint8_t glyph) const {
    if (!profile_.utf8_glyphs || glyph == 0) return 1;
    return Utf8Length(kCp437ToUnicode[glyph]);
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

  // The moves are worked out once for two kinds of result: the bytes themselves (T a string),
  // or only how many they are (T a Length), which a plan weighs many ways by.
  template <class T>
  static T Absolute(int column, int row) {
    if (column == 1 && row == 1) return T("\x1B[H");
    if (column == 1) return T("\x1B[") + Number<T>(row) + T("H");
    return T("\x1B[") + Number<T>(row) + T(";") + Number<T>(column) + T("H");
  }

  template <class T>
  static T Relative(int n, char final_byte) {
    if constexpr (std::is_same_v<T, Length>) {
      return Length(n == 1 ? 3 : 3 + Number<Length>(n).size());
    } else {
      const std::string code(1, final_byte);
      return n == 1 ? "\x1B[" + code : "\x1B[" + Number(n) + code;
    }
  }

  // The cells from `from` up to `column` written again, if they can be in the colour in
  // effect. More than eight never beat a cursor position, the longest move there is.
  template <class T>
  std::optional<T> Again(int from, int column, const Screen::Row& shown_row) const {
    if (column - from > 8) return std::nullopt;
    T again;
    for (int c = from; c < column; ++c) {
      const Cell& cell = shown_row[c - 1];
      if (!cell.IsBlank() && cell.colour != colour_) return std::nullopt;
      if constexpr (std::is_same_v<T, Length>) {
        again = again + Length(GlyphSize(cell.glyph));
      } else {
        again += GlyphBytes(cell.glyph);
      }
    }
    return again;
  }

  // Along the row from column_ to `column`; writing the cells that stand there again moves
  // the cursor too. Never by CR: hosts between the program and its caller rewrite line ends.
  template <class T>
  T Horizontal(int column, const Screen::Row* shown_row) const {
    if (column == column_) return T();
    T best;
    if (column > column_) {
      best = Relative<T>(column - column_, 'C');
      if (shown_row) {
        if (auto again = Again<T>(column_, column, *shown_row)) best = Shortest(best, *again);
      }
    } else {
      best = Shortest(Relative<T>(column_ - column, 'D'), Repeat(T("\b"), column_ - column));
    }
    if (profile_.extra_moves) best = Shortest(best, T("\x1B[") + Number<T>(column) + T("G"));
    return best;
  }

  // `shown_row`: what the terminal shows in the row moved to, for writing it again.
  template <class T>
  T Move(int column, int row, const Screen::Row* shown_row) const {
    T best = Absolute<T>(column, row);
    if (column_ == 0 || row_ == 0) return best;
    if (row == row_) return Shortest(best, Horizontal<T>(column, shown_row));
    T vertical;
    if (row > row_) {
      // Not by LF: a BBS may turn each one into CR LF, and the column would be lost.
      vertical = Relative<T>(row - row_, 'B');
    } else {
      vertical = Relative<T>(row_ - row, 'A');
      if (profile_.extra_moves) {
        vertical = Shortest(vertical, Repeat(T("\x1BM"), row_ - row));  // reverse index
      }
    }
    if (profile_.extra_moves) vertical = Shortest(vertical, T("\x1B[") + Number<T>(row) + T("d"));
    return Shortest(best, vertical + Horizontal<T>(column, shown_row));
  }

  OutputProfile profile_;
  bool black_;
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

// Draws every changed cell of `model` over `frame` in row order, erasing a blank tail of a
// row at once, then puts the cursor where the model has it.
void DrawChanges(Emitter& e, Frame& frame, const Screen& model) {
  for (int r = 1; r <= kRows; ++r) {
    const Screen::Row& want = model.RowAt(r);
    Screen::Row& have = frame[r - 1];
    if (std::memcmp(have.data(), want.data(), sizeof want) == 0) continue;  // unchanged
    const int last_drawn = LastDrawn(want);
    for (int c = 1; c <= kColumns; ++c) {
      if (have[c - 1].LooksLike(want[c - 1])) continue;
      int tail = BlankTail(have, c, last_drawn);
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
    const int last_drawn = LastDrawn(want);
    for (int c = 1; c <= kColumns; ++c) {
      if (!want[c - 1].IsBlank() || have[c - 1].IsBlank()) continue;
      const int tail = BlankTail(have, c, last_drawn);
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

// A row's cells of one colour next to each other, all to be drawn.
struct Run {
  int row, first, last, colour;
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
      } else {
        runs.push_back({r, c, c, colour});
      }
    }
  }
  return runs;
}

void DrawRun(Emitter& e, Frame& frame, const Screen& model, const Run& run) {
  Screen::Row& have = frame[run.row - 1];
  for (int c = run.first; c <= run.last; ++c) {
    if (model.RowAt(run.row)[c - 1].IsBlank()) continue;  // made blank already
    e.MoveTo(c, run.row, &have);
    e.Glyph(model.RowAt(run.row)[c - 1]);
    have[c - 1] = model.RowAt(run.row)[c - 1];
  }
}

// The bytes between one run and the next as the Emitter sends them over the finished frame:
// from the start or the end of a run, to the first cell of a run or to the model's cursor at
// the end (with the charge for a pen left in another colour than `leave_colour`).
class Ways {
 public:
  Ways(const Emitter& start, const Frame& finished, const Screen& model,
       const std::vector<Run>& runs, int leave_colour)
      : n_(runs.size()), bytes_((n_ + 1) * (n_ + 1)) {
    for (std::size_t from = 0; from <= n_; ++from) {
      const bool at_start = from == n_;
      const Run* run = at_start ? nullptr : &runs[from];
      const bool lost = run && run->last == kColumns;  // the cursor is nobody knows where
      const Emitter e = at_start
                            ? start.At(start.column(), start.row(), start.colour())
                            : start.At(lost ? 0 : run->last + 1, lost ? 0 : run->row, run->colour);
      std::size_t change[kDefaultColour + 1];
      std::fill(std::begin(change), std::end(change), SIZE_MAX);
      for (std::size_t to = 0; to < n_; ++to) {
        const Run& next = runs[to];
        if (change[next.colour] == SIZE_MAX) change[next.colour] = e.ColourCost(next.colour);
        bytes_[from * (n_ + 1) + to] = static_cast<std::uint16_t>(
            change[next.colour] + e.MoveCost(next.first, next.row, &finished[next.row - 1]));
      }
      bytes_[from * (n_ + 1) + n_] = static_cast<std::uint16_t>(
          e.MoveCost(model.column(), model.row(), &finished[model.row() - 1]) +
          (e.colour() == leave_colour ? 0 : kPenLeftElsewhere));
    }
  }
  std::size_t runs() const { return n_; }

  // For each run the runs (or the start) from which the way to it is the shortest, nearest
  // first.
  static constexpr std::size_t kNear = 10;
  const std::vector<std::array<std::size_t, kNear>>& Nearest() const {
    if (near_.empty()) {
      near_.resize(n_);
      const std::size_t k = std::min(kNear, n_);
      for (std::size_t to = 0; to < n_; ++to) {
        auto& best = near_[to];
        std::size_t found = 0;
        for (std::size_t from = 0; from <= n_; ++from) {
          if (from == to) continue;
          const int bytes = (*this)(from, to);
          if (found == k && bytes >= (*this)(best[k - 1], to)) continue;
          std::size_t i = found < k ? found++ : k - 1;
          for (; i > 0 && (*this)(best[i - 1], to) > bytes; --i) best[i] = best[i - 1];
          best[i] = from;
        }
        for (std::size_t i = found; i < kNear; ++i) best[i] = best[0];
      }
    }
    return near_;
  }
  // `from` a run or the start (runs()), `to` a run or the end (runs()).
  int operator()(std::size_t from, std::size_t to) const { return bytes_[from * (n_ + 1) + to]; }

 private:
  std::size_t n_;
  std::vector<std::uint16_t> bytes_;
  mutable std::vector<std::array<std::size_t, kNear>> near_;
};

// The runs in the order of always the nearest in bytes next, the runs of `last_colour` last
// (so that the pen is left in it).
std::vector<std::size_t> NearestFirst(const Ways& ways, const std::vector<Run>& runs,
                                      int last_colour) {
  const std::size_t n = ways.runs();
  std::vector<std::size_t> order;
  std::vector<bool> done(n, false);
  std::size_t others = 0;
  for (const Run& run : runs) others += run.colour != last_colour ? 1 : 0;
  for (std::size_t at = n; order.size() < n;) {
    std::size_t best = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (done[i] || (others > 0 && runs[i].colour == last_colour)) continue;
      if (best == n || ways(at, i) < ways(at, best)) best = i;
    }
    done[best] = true;
    others -= runs[best].colour != last_colour ? 1 : 0;
    order.push_back(best);
    at = best;
  }
  return order;
}

// The order of fewest bytes between runs, found exactly where there are few runs (a
// shortest path over the runs drawn so far and the last one); empty where there are more.
std::vector<std::size_t> FewestFirst(const Ways& ways) {
  constexpr std::size_t kMost = 10;
  const std::size_t n = ways.runs();
  if (n < 2 || n > kMost) return {};
  const std::size_t sets = std::size_t{1} << n;
  std::vector<int> bytes(sets * n, INT32_MAX);
  std::vector<std::uint8_t> came(sets * n, 0);
  for (std::size_t j = 0; j < n; ++j) bytes[(std::size_t{1} << j) * n + j] = ways(n, j);
  for (std::size_t set = 1; set < sets; ++set) {
    for (std::size_t last = 0; last < n; ++last) {
      const int so_far = bytes[set * n + last];
      if (so_far == INT32_MAX) continue;
      for (std::size_t next = 0; next < n; ++next) {
        if (set >> next & 1) continue;
        const std::size_t to = (set | std::size_t{1} << next) * n + next;
        if (so_far + ways(last, next) < bytes[to]) {
          bytes[to] = so_far + ways(last, next);
          came[to] = static_cast<std::uint8_t>(last);
        }
      }
    }
  }
  std::size_t last = 0;
  for (std::size_t j = 1; j < n; ++j) {
    if (bytes[(sets - 1) * n + j] + ways(j, n) < bytes[(sets - 1) * n + last] + ways(last, n)) {
      last = j;
    }
  }
  std::vector<std::size_t> order;
  for (std::size_t set = sets - 1; set != 0;) {
    order.push_back(last);
    const std::size_t before = came[set * n + last];
    set &= ~(std::size_t{1} << last);
    last = before;
  }
  std::reverse(order.begin(), order.end());
  return order;
}

// Improves an order by moving one to three runs that follow each other to another place in it
// wherever the bytes between runs add up to less; the places tried are next to the runs
// nearest to the ones moved.
void Polish(const Ways& ways, std::vector<std::size_t>& order) {
  const std::size_t n = ways.runs();
  if (n < 3) return;
  const auto& near = ways.Nearest();
  std::vector<std::size_t> place(n);
  auto index = [&] {
    for (std::size_t i = 0; i < n; ++i) place[order[i]] = i;
  };
  auto before = [&](std::size_t i) { return i == 0 ? n : order[i - 1]; };     // n: the start
  auto after = [&](std::size_t i) { return i + 1 == n ? n : order[i + 1]; };  // n: the end
  index();
  for (int pass = 0; pass < 3; ++pass) {
    bool better = false;
    for (std::size_t length = 1; length <= 3; ++length) {
      for (std::size_t at = 0; at + length <= n; ++at) {
        const std::size_t first = order[at], last = order[at + length - 1];
        const std::size_t was_before = before(at), was_after = after(at + length - 1);
        const int gain =
            ways(was_before, first) + ways(last, was_after) - ways(was_before, was_after);
        int best = 0;
        std::size_t best_gap = 0;
        for (std::size_t x : near[first]) {
          // Between x and what follows it: x not among the runs moved, nor just before them.
          if (x != n && place[x] >= at && place[x] < at + length) continue;
          const std::size_t gap = x == n ? 0 : place[x] + 1;  // where the runs would go
          if (gap == at) continue;
          const std::size_t y = gap == n ? n : order[gap];
          const int saved = gain - (ways(x, first) + ways(last, y) - ways(x, y));
          if (saved > best) best = saved, best_gap = gap;
        }
        if (best > 0) {
          std::vector<std::size_t> moved(order.begin() + static_cast<long>(at),
                                         order.begin() + static_cast<long>(at + length));
          order.erase(order.begin() + static_cast<long>(at),
                      order.begin() + static_cast<long>(at + length));
          const std::size_t to = best_gap > at ? best_gap - length : best_gap;
          order.insert(order.begin() + static_cast<long>(to), moved.begin(), moved.end());
          index();
          better = true;
        }
      }
    }
    if (!better) break;
  }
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

// A plan's bytes, and what leaving the pen in another colour than row order would cost the
// next change.
class Score {
 public:
  explicit Score(int row_order_colour) : colour_(row_order_colour) {}
  std::size_t operator()(const Emitter& plan) const {
    return plan.out().size() + (plan.colour() == colour_ ? 0 : kPenLeftElsewhere);
  }

 private:
  int colour_;
};

// Draws the change from `start` over `start_frame` run by run in other orders too, and keeps
// in `plan` (the row-order plan) and `frame` the shortest.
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
  // What must become blank is made blank first; the order of the runs is worked out from the
  // bytes between them over the finished frame.
  const std::vector<Run> runs = RunsToDraw(start_frame, model, black);
  if (runs.empty()) return;
  Emitter blanked = start;
  Frame finished = start_frame;
  DrawBlanks(blanked, finished, model);
  for (const Run& run : runs) {
    for (int c = run.first; c <= run.last; ++c) {
      finished[run.row - 1][c - 1] = model.RowAt(run.row)[c - 1];
    }
  }
  const Ways ways(blanked, finished, model, runs, row_order_colour);
  // Improved from several starts: nearest first, and a colour at a time.
  std::vector<std::vector<std::size_t>> orders;
  for (int last : {row_order_colour, -2}) orders.push_back(NearestFirst(ways, runs, last));
  for (const auto& colours : ColourOrders(start_frame, model, black)) {
    std::vector<std::size_t> by_colour(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) by_colour[i] = i;
    auto rank = [&](std::size_t i) {
      return std::find(colours.begin(), colours.end(), runs[i].colour) - colours.begin();
    };
    std::stable_sort(by_colour.begin(), by_colour.end(),
                     [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
    orders.push_back(std::move(by_colour));
  }
  for (std::vector<std::size_t>& order : orders) Polish(ways, order);
  if (auto fewest = FewestFirst(ways); !fewest.empty()) orders.push_back(std::move(fewest));
  // The two shortest by the table are drawn; the Emitter's own bytes decide between them.
  auto bytes = [&](const std::vector<std::size_t>& order) {
    int total = ways(ways.runs(), order.front()) + ways(order.back(), ways.runs());
    for (std::size_t i = 1; i < order.size(); ++i) total += ways(order[i - 1], order[i]);
    return total;
  };
  std::stable_sort(orders.begin(), orders.end(),
                   [&](const auto& a, const auto& b) { return bytes(a) < bytes(b); });
  orders.resize(std::min<std::size_t>(orders.size(), 2));
  for (const std::vector<std::size_t>& order : orders) {
    consider([&](Emitter& e, Frame& f) {
      DrawBlanks(e, f, model);
      for (std::size_t i : order) DrawRun(e, f, model, runs[i]);
      PutCursor(e, f, model);
    });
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

  // Either go on from what the terminal shows, worked out in the shown frame itself, or erase
  // it and draw afresh; send the cheaper.
  std::optional<Emitter> going_on;
  std::optional<std::pair<Emitter, Frame>> going_from;  // where going on starts from
  if (shown_known_ && !erase_whole_ && scrolls < static_cast<std::uint64_t>(kRows)) {
    Emitter& e = going_on.emplace(profile_, black_, column_, row_, colour_);
    if (scrolls > 0) {
      // From column 1, where a host that turns LF into CR LF leaves the cursor as it was.
      e.MoveTo(1, kRows, nullptr);
      e.Raw(Repeat("\n", static_cast<int>(scrolls)));
      std::move(shown_.begin() + static_cast<long>(scrolls), shown_.end(), shown_.begin());
      for (int r = kRows - static_cast<int>(scrolls); r < kRows; ++r) shown_[r].fill(Cell{});
    }
    going_from.emplace(e, shown_);
    DrawChanges(e, shown_, model);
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
