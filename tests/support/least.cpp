#include "support/least.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <unordered_map>

#include "console/cp437.h"

namespace zoq::testing {

namespace {

constexpr int kW = 80, kH = 25;
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

std::string Number(int n) { return std::to_string(n); }

const std::string& Shorter(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

std::string Times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The pen as a small number: bold x (foreground -1..7) where bold is the bright half, else
// foreground -1..15 (SGR 90-97).
class Pens {
 public:
  explicit Pens(bool bright_sgr) : bright_(bright_sgr) {
    count_ = bright_sgr ? 17 : 18;
    // Every SGR sequence of up to three parameters the profile's terminals know, from every
    // pen, keeping the shortest that reaches each pen.
    std::vector<std::string> params = {"0"};
    if (!bright_sgr) params.push_back("1");
    for (int d = 0; d < 8; ++d) params.push_back("3" + Number(d));
    if (bright_sgr)
      for (int d = 0; d < 8; ++d) params.push_back("9" + Number(d));
    std::vector<std::vector<std::string>> lists = {{}};
    for (int length = 1; length <= 3; ++length) {
      std::vector<std::vector<std::string>> longer;
      for (const auto& list : lists) {
        if (static_cast<int>(list.size()) != length - 1) continue;
        for (const auto& p : params) {
          auto l = list;
          l.push_back(p);
          longer.push_back(l);
        }
      }
      lists.insert(lists.end(), longer.begin(), longer.end());
    }
    change_.assign(static_cast<std::size_t>(count_ * count_), std::nullopt);
    for (int from = 0; from < count_; ++from) {
      for (const auto& list : lists) {
        if (!bright_sgr && list.empty()) continue;  // ANSI-BBS terminals are sent SGR 0 as 0
        int bold = Bold(from), fg = Foreground(from);
        std::string seq = "\x1B[";
        if (list.empty()) bold = 0, fg = -1;
        for (std::size_t i = 0; i < list.size(); ++i) {
          const std::string& p = list[i];
          if (i) seq += ";";
          seq += p;
          if (p == "0") {
            bold = 0, fg = -1;
          } else if (p == "1") {
            bold = 1;
          } else {
            fg = kAnsiToPc[p[1] - '0'] + (p[0] == '9' ? 8 : 0);
          }
        }
        seq += "m";
        auto& best = change_[static_cast<std::size_t>(from * count_ + Of(bold, fg))];
        if (!best || seq.size() < best->size()) best = seq;
      }
    }
  }

  int count() const { return count_; }
  int Of(int bold, int fg) const { return bright_ ? fg + 1 : bold * 9 + fg + 1; }
  int Of(const Pen& pen) const {
    if (bright_) return pen.foreground + 1;
    int fg = pen.foreground < 0 ? -1 : pen.foreground % 8;
    return Of(pen.bold || pen.foreground >= 8 ? 1 : 0, fg);
  }
  int Bold(int pen) const { return bright_ ? 0 : pen / 9; }
  int Foreground(int pen) const { return bright_ ? pen - 1 : pen % 9 - 1; }
  // The colour a glyph gets: 0-15, 16 for the terminal's default, -1 for none we use.
  int Shows(int pen) const {
    const int fg = Foreground(pen), bold = Bold(pen);
    if (fg < 0) return bold ? -1 : 16;
    return fg + 8 * bold;
  }
  const std::optional<std::string>& Change(int from, int to) const {
    return change_[static_cast<std::size_t>(from * count_ + to)];
  }

 private:
  bool bright_;
  int count_;
  std::vector<std::optional<std::string>> change_;
};

const Pens& PensOf(const OutputProfile& profile) {
  static const Pens kBright(true), kBold(false);
  return profile.bright_sgr ? kBright : kBold;
}

struct Moves {
  bool extra;  // CHA, VPA and reverse index besides CUP, CUU/D/F/B and BS

  static std::string Cup(int c, int r) {
    if (c == 1 && r == 1) return "\x1B[H";
    if (c == 1) return "\x1B[" + Number(r) + "H";
    return "\x1B[" + Number(r) + ";" + Number(c) + "H";
  }
  static std::string Relative(int n, char final_byte) {
    return n == 1 ? std::string("\x1B[") + final_byte : "\x1B[" + Number(n) + final_byte;
  }
  std::string Horizontal(int from, int to) const {
    if (from == to) return "";
    // No CR and no LF: a host may turn either into a line end.
    std::string best = to > from ? Relative(to - from, 'C') : Relative(from - to, 'D');
    if (extra) best = Shorter(best, "\x1B[" + Number(to) + "G");
    if (to > from) return best;
    // A run of single-byte moves longer than the sequence can never win.
    if (from - to < 6) best = Shorter(best, Times("\b", from - to));
    return best;
  }
  std::string Vertical(int from, int to) const {
    if (from == to) return "";
    std::string best;
    if (to > from) {
      best = Relative(to - from, 'B');
    } else {
      best = Relative(from - to, 'A');
      if (extra && from - to < 3) best = Shorter(best, Times("\x1BM", from - to));
    }
    if (extra) best = Shorter(best, "\x1B[" + Number(to) + "d");
    return best;
  }
  // From a known cursor, or from none (column 0).
  std::string Move(int fc, int fr, int tc, int tr) const {
    std::string best = Cup(tc, tr);
    if (fc < 1 || fc > kW) return best;
    return Shorter(best, Vertical(fr, tr) + Horizontal(fc, tc));
  }
};

class Solver {
 public:
  // `rows`: the rows that change, in the order they are drawn, where it is not row order; the
  // erase to the end of the screen is then out (it would take the rows already drawn).
  Solver(OutputProfile profile, const std::vector<TermCell>& shown, const TermFrame& after,
         const std::vector<int>& rows = {})
      : encoding_(profile.encoding),
        extra_(profile.extra_moves),
        pens_(PensOf(profile)),
        moves_{extra_},
        shown_(shown),
        after_(after),
        erase_below_(rows.empty()) {
    for (int e = 0; e < 3; e += 2) {
      for (int r = kH; r >= 1; --r) {
        first_[e][r] = kW + 1;
        for (int c = kW; c >= 1; --c)
          if (Needs(r, c, e)) first_[e][r] = c;
        next_row_[e][r] = r < kH ? (first_[e][r + 1] <= kW ? r + 1 : next_row_[e][r + 1]) : 0;
      }
      next_row_[e][0] = first_[e][1] <= kW ? 1 : next_row_[e][1];
    }
    if (!rows.empty()) {
      for (int& next : next_row_[0]) next = 0;
      int from = 0;
      for (int r : rows) from = next_row_[0][from] = r;
    }
  }

  // Starting with `prefix` sent, the cursor at (column, row) (column 0: unknown).
  Least Solve(const std::string& prefix, int column, int row, int pen) {
    reached_.clear();
    best_final_ = kNever;
    queue_ = {};
    RowChange(0, column, row, pen, 0, prefix.size(), -1);
    while (!queue_.empty()) {
      auto [cost, node] = queue_.top();
      queue_.pop();
      if (cost != reached_[node].cost || cost >= best_final_) continue;
      Expand(node, cost);
    }
    std::vector<const std::string*> edges = {&final_edge_};
    for (int node = final_from_; node >= 0; node = reached_[node].from)
      edges.push_back(&reached_[node].edge);
    Least least{best_final_, prefix};
    for (auto edge = edges.rbegin(); edge != edges.rend(); ++edge) least.stream += **edge;
    return least;
  }

 private:
  int Index(int r, int c, int pen, int e) const {
    return ((r * (kW + 2) + c) * pens_.count() + pen) * 3 + e;
  }
  const TermCell& Target(int r, int c) const {
    return after_.cells[static_cast<std::size_t>((r - 1) * kW + c - 1)];
  }
  static bool Blank(const TermCell& cell) { return cell.glyph == U' '; }
  static int ColourOf(const TermCell& cell) { return cell.colour < 0 ? 16 : cell.colour; }
  // Whether the cell must still be written: e 0 over the shown frame, 1 or 2 over an erase.
  bool Needs(int r, int c, int e) const {
    const TermCell& want = Target(r, c);
    if (e > 0) return !Blank(want);
    const TermCell& have = shown_[static_cast<std::size_t>((r - 1) * kW + c - 1)];
    if (Blank(want)) return !Blank(have);
    return have.glyph != want.glyph || ColourOf(have) != ColourOf(want);
  }
  std::string GlyphBytes(char32_t glyph) const {
    std::string out;
    switch (encoding_) {
      case Encoding::kUtf8:
        AppendUtf8(out, glyph);
        break;
      case Encoding::kCp437:
        out.push_back(static_cast<char>(UnicodeToCp437(glyph).value_or(' ')));
        break;
    }
    return out;
  }

  void Reach(int node, std::size_t cost, int from, std::string bytes) {
    auto [at, fresh] = reached_.try_emplace(node);
    if (!fresh && cost >= at->second.cost) return;
    at->second = {cost, from, std::move(bytes)};
    queue_.push({cost, node});
  }

  // The rest of row `r` is done, the cursor at (column, row) or unknown (column 0 or 81):
  // on to the next row that needs work, landing anywhere up to its first such cell, or to
  // the final cursor.
  void RowChange(int r, int column, int row, int pen, int e, std::size_t cost, int from) {
    const int carry = e == 2 ? 2 : 0;
    const int next = next_row_[carry][r];
    if (next == 0) {
      std::string move = column >= 1 && column <= kW && column == after_.column && row == after_.row
                             ? ""
                             : moves_.Move(column, row, after_.column, after_.row);
      if (cost + move.size() < best_final_) {
        best_final_ = cost + move.size();
        final_from_ = from;
        final_edge_ = move;
      }
      return;
    }
    for (int x = 1; x <= first_[carry][next]; ++x) {
      std::string move = (column == x && row == next) ? "" : moves_.Move(column, row, x, next);
      Reach(Index(next, x, pen, carry), cost + move.size(), from, move);
    }
  }

  void Expand(int node, std::size_t cost) {
    const int e = node % 3;
    const int pen = (node / 3) % pens_.count();
    const int c = (node / 3 / pens_.count()) % (kW + 2);
    const int r = node / 3 / pens_.count() / (kW + 2);
    // The first cell from c on that still needs work.
    int pending = kW + 1;
    for (int k = c; k <= kW; ++k) {
      if (Needs(r, k, e)) {
        pending = k;
        break;
      }
    }
    if (pending > kW) RowChange(r, c, r, pen, e, cost, node);
    if (c > kW) return;

    const TermCell& want = Target(r, c);
    const int colour = ColourOf(want);
    if (Blank(want) || pens_.Shows(pen) == colour) {
      Reach(Index(r, c + 1, pen, e), cost + GlyphBytes(want.glyph).size(), node,
            GlyphBytes(want.glyph));
    } else {
      for (int to = 0; to < pens_.count(); ++to) {
        const auto& change = pens_.Change(pen, to);
        if (pens_.Shows(to) == colour && change) {
          Reach(Index(r, c, to, e), cost + change->size(), node, *change);
        }
      }
    }
    for (int to = c + 1; to <= std::min(pending, kW); ++to) {
      std::string move = moves_.Horizontal(c, to);
      Reach(Index(r, to, pen, e), cost + move.size(), node, move);
    }
    if (e == 0) Reach(Index(r, c, pen, 1), cost + 3, node, "\x1B[K");
    // ANSI-BBS terminals know the whole screen's erase only.
    if (e < 2 && erase_below_ && extra_) Reach(Index(r, c, pen, 2), cost + 3, node, "\x1B[J");
    if (extra_) {
      // ECH: erases n cells from the cursor, which stays; worth it only when the last of them
      // needed erasing.
      for (int n = 1; c + n - 1 <= kW && Blank(Target(r, c + n - 1)); ++n) {
        if (!Needs(r, c + n - 1, e)) continue;
        const std::string erase = "\x1B[" + Number(n) + "X";
        int after = c + n;
        while (after <= kW && !Needs(r, after, e)) ++after;
        for (int to = c + n; to <= std::min(after, kW); ++to) {
          std::string bytes = erase + moves_.Horizontal(c, to);
          Reach(Index(r, to, pen, e), cost + bytes.size(), node, bytes);
        }
      }
    }
  }

  Encoding encoding_;
  bool extra_;  // the terminal knows the erases below the cursor and of n cells too
  const Pens& pens_;
  Moves moves_;
  const std::vector<TermCell>& shown_;
  const TermFrame& after_;
  bool erase_below_;
  int first_[3][kH + 2]{};
  int next_row_[3][kH + 2]{};
  // The nodes reached so far: the cheapest way there, by the node before and the bytes sent.
  struct Reached {
    std::size_t cost = kNever;
    int from = -1;
    std::string edge;
  };
  std::unordered_map<int, Reached> reached_;
  using Entry = std::pair<std::size_t, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  std::size_t best_final_ = kNever;
  int final_from_ = -1;
  std::string final_edge_;
};

// A bound for any order of drawing. Every non-blank cell that must change gets a last write
// of its glyph; between one such write and the next the bytes sent are at least the shortest
// way of the cursor there (moves, or cells written again at a byte each; a CUP from a cursor
// nobody knows) plus the shortest SGRs to its colour from the one before. Both are shortest
// paths, so the cells of a run of one colour may as well follow each other: the runs (and
// the runs of cells to make blank), the start and the cursor's last place make a shortest
// tour, found exactly for a few runs, and bounded for more by an assignment problem, each run
// with one run before and one after it, plus what joining its cycles into one must cost.
class AnyOrder {
 public:
  explicit AnyOrder(OutputProfile profile)
      : bright_(profile.bright_sgr), pens_(PensOf(profile)), moves_{profile.extra_moves} {
    // Shortest along each axis: single moves, closed under following each other.
    for (int f = 1; f <= kH; ++f)
      for (int t = 1; t <= kH; ++t) vertical_[f][t] = moves_.Vertical(f, t).size();
    for (int f = 1; f <= kW; ++f) {
      for (int t = 1; t <= kW; ++t) {
        std::size_t across = moves_.Horizontal(f, t).size();
        if (t == f + 1) across = std::min<std::size_t>(across, 1);  // a cell written again
        horizontal_[f][t] = across;
      }
    }
    Close(vertical_, kH);
    Close(horizontal_, kW);
    // From a cursor nobody knows: a CUP somewhere, then moves.
    std::size_t cup[kH + 1][kW + 1];
    for (int r = 1; r <= kH; ++r)
      for (int c = 1; c <= kW; ++c) cup[r][c] = Moves::Cup(c, r).size();
    for (int tr = 1; tr <= kH; ++tr) {
      for (int tc = 1; tc <= kW; ++tc) {
        std::size_t best = kNever;
        for (int r = 1; r <= kH; ++r)
          for (int c = 1; c <= kW; ++c)
            best = std::min(best, cup[r][c] + vertical_[r][tr] + horizontal_[c][tc]);
        from_nowhere_[tr][tc] = best;
      }
    }
    // SGR sequences, one after another as well.
    const int n = pens_.count();
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) {
        const auto& change = pens_.Change(a, b);
        pen_to_pen_[a][b] = a == b ? 0 : change ? change->size() : kNever;
      }
    for (int k = 0; k < n; ++k)
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
          if (pen_to_pen_[a][k] != kNever && pen_to_pen_[k][b] != kNever)
            pen_to_pen_[a][b] = std::min(pen_to_pen_[a][b], pen_to_pen_[a][k] + pen_to_pen_[k][b]);
    // From a pen nobody knows the first sequence resets ("0;" more, or SGR 0 alone).
    const int plain = pens_.Of(0, -1);
    for (int b = 0; b < n; ++b) {
      std::size_t best = (bright_ ? 3 : 4) + pen_to_pen_[plain][b];
      for (int via = 0; via < n; ++via) {
        const auto& change = pens_.Change(plain, via);
        if (change && *change != "\x1B[m" && *change != "\x1B[0m" && pen_to_pen_[via][b] != kNever)
          best = std::min(best, change->size() + 2 + pen_to_pen_[via][b]);
      }
      from_reset_[b] = best;
    }
  }

  // The least bytes from `row` to the bottom row.
  std::size_t Down(int row) const { return vertical_[row][kH]; }

  // Where the drawing may begin: column 0 nobody knows where, -1 anywhere; pen -1 nobody
  // knows which (the first colour resets), -2 any.
  struct Start {
    int column = 0, row = 0;
    int pen = -1;
  };

  // The bound for writing `cells` (row by row: each cell's colour, -1 for none to write, and
  // its glyph's bytes) from `start`, the cursor ending at (column, row); `blanks`, where not
  // empty, marks the cells that must become blank without an erase of the screen.
  std::size_t Bound(const std::vector<int>& colours, const std::vector<std::size_t>& bytes,
                    const Start& start, int column, int row, const std::vector<bool>& blanks = {},
                    std::size_t enough = kNever) const {
    // A node is a run of cells of one colour to write, or a run of cells to make blank. A
    // blank run's first cell is made blank by a space there (a byte; the cursor then one to
    // the right), or by an erase to the end of the row or of characters from a column at or
    // before it (the cursor stays there); one erase to the end of the row makes blank all the
    // row's blank runs from there on, so only the row's last such run is charged its 3
    // bytes. The pen is not known after a blank run.
    struct Node {
      int row, first, last, colour;  // colour -1: a blank run
      std::size_t erase = 0;         // what an erase is charged
    };
    std::vector<Node> nodes;
    std::size_t written = 0;
    for (int r = 1; r <= kH; ++r) {
      for (int c = 1; c <= kW; ++c) {
        const std::size_t i = static_cast<std::size_t>((r - 1) * kW + c - 1);
        if (colours[i] < 0) continue;
        written += bytes[i];
        if (!nodes.empty() && nodes.back().row == r && nodes.back().last == c - 1 &&
            nodes.back().colour == colours[i]) {
          nodes.back().last = c;
        } else {
          nodes.push_back({r, c, c, colours[i]});
        }
      }
    }
    if (!blanks.empty()) {
      for (int r = 1; r <= kH; ++r) {
        std::size_t last_run = nodes.size();
        for (int c = 1; c <= kW; ++c) {
          if (!blanks[static_cast<std::size_t>((r - 1) * kW + c - 1)]) continue;
          if (last_run < nodes.size() && nodes.back().last == c - 1) {
            nodes.back().last = c;
          } else {
            last_run = nodes.size();
            nodes.push_back({r, c, c, -1});
          }
        }
        if (last_run < nodes.size()) nodes[last_run].erase = 3;
      }
    }
    auto from = [&](int fc, int fr, int tc, int tr) -> std::size_t {
      if ((fc == tc && fr == tr) || tc < 1) return 0;  // column 0: to anywhere
      if (fc < 1 || fc > kW) return from_nowhere_[tr][tc];
      return std::min(from_nowhere_[tr][tc], vertical_[fr][tr] + horizontal_[fc][tc]);
    };
    auto from_start = [&](int tc, int tr) -> std::size_t {
      if (start.column < 0 || tc < 1) return 0;
      if (start.column == 0) return from_nowhere_[tr][tc];
      return from(start.column, start.row, tc, tr);
    };
    // Into a node: at its first cell, or for a blank run anywhere in its row up to it.
    auto into = [&](const auto& way, const Node& to) {
      std::size_t best = way(to.first, to.row);
      if (to.colour < 0)
        for (int x = 1; x < to.first; ++x) best = std::min(best, way(x, to.row));
      return best;
    };
    // Out of a node, on the way to (tc, tr): after its last cell, or for a blank run after a
    // space on its first cell or from where an erase left the cursor.
    auto out_of = [&](const Node& at, int tc, int tr) {
      if (at.colour >= 0) return from(at.last + 1, at.row, tc, tr);
      std::size_t best = 1 + from(at.first + 1, at.row, tc, tr);
      for (int x = 1; x <= at.first; ++x) best = std::min(best, at.erase + from(x, at.row, tc, tr));
      return best;
    };
    auto pen_of = [&](int colour) {
      for (int pen = 0; pen < pens_.count(); ++pen)
        if (pens_.Shows(pen) == colour) return pen;
      return 0;
    };
    auto sgr = [&](int from_pen, const Node& to) -> std::size_t {
      if (to.colour < 0 || from_pen == -2) return 0;
      const int pen = pen_of(to.colour);
      return from_pen < 0 ? from_reset_[pen] : pen_to_pen_[from_pen][pen];
    };
    const std::size_t n = nodes.size();
    if (n == 0) return from_start(column, row);
    // The cursor's ways: rows the start, then each node as the one before; columns each node,
    // then the end.
    constexpr long kForbidden = 1'000'000'000;
    std::vector<std::vector<long>> way(n + 1, std::vector<long>(n + 1, kForbidden));
    for (std::size_t j = 0; j < n; ++j) {
      way[0][j] = static_cast<long>(into(from_start, nodes[j]));
      for (std::size_t i = 0; i < n; ++i) {
        if (i == j) continue;
        way[i + 1][j] = static_cast<long>(
            into([&](int tc, int tr) { return out_of(nodes[i], tc, tr); }, nodes[j]));
      }
    }
    for (std::size_t i = 0; i < n; ++i)
      way[i + 1][n] = static_cast<long>(out_of(nodes[i], column, row));
    if (n <= kExactNodes) {
      std::vector<int> pens(n);
      for (std::size_t i = 0; i < n; ++i)
        pens[i] = nodes[i].colour < 0 ? -3 : pen_of(nodes[i].colour);
      return written + static_cast<std::size_t>(ExactTour(way, pens, start.pen));
    }
    // The colour sequences too, none after a blank run (its pen is not known here).
    std::vector<std::vector<long>> cost = way;
    for (std::size_t j = 0; j < n; ++j) {
      cost[0][j] += static_cast<long>(sgr(start.pen, nodes[j]));
      for (std::size_t i = 0; i < n; ++i) {
        if (i == j) continue;
        cost[i + 1][j] +=
            static_cast<long>(sgr(nodes[i].colour < 0 ? -2 : pen_of(nodes[i].colour), nodes[j]));
      }
    }
    const long assigned = LeastTour(cost);
    if (written + static_cast<std::size_t>(assigned) >= enough)
      return written + static_cast<std::size_t>(assigned);
    const long relaxed = HeldKarp(cost, enough == kNever ? std::numeric_limits<long>::max()
                                                         : static_cast<long>(enough - written));
    return written + static_cast<std::size_t>(std::max(assigned, relaxed));
  }

 private:
  // A bound for the same tour by Lagrangian relaxation (Held and Karp): every node but the
  // start entered once, from a tree of arcs out of the start, plus one arc back into it, is a
  // relaxation whose least is an arborescence; a penalty on each node's arcs out (the tour
  // has one) changes no tour's cost and moves the arborescence towards a tour. Stops once the
  // bound reaches `enough`.
  static long HeldKarp(const std::vector<std::vector<long>>& a, long enough) {
    const std::size_t n = a.size();  // node 0 the start and the end, node k row k, column k - 1
    auto cost = [&](std::size_t from, std::size_t to) { return a[from][to == 0 ? n - 1 : to - 1]; };
    // An upper bound to steer the steps: always the nearest next.
    long upper = 0;
    {
      std::vector<bool> done(n, false);
      std::size_t at = 0;
      done[0] = true;
      for (std::size_t left = n - 1; left > 0; --left) {
        std::size_t best = n;
        for (std::size_t j = 1; j < n; ++j)
          if (!done[j] && (best == n || cost(at, j) < cost(at, best))) best = j;
        upper += cost(at, best);
        done[best] = true;
        at = best;
      }
      upper += cost(at, 0);
    }
    std::vector<double> penalty(n, 0.0);
    std::vector<std::vector<double>> w(n, std::vector<double>(n));
    double best = 0, step = 2.0;
    int since_better = 0;
    for (int round = 0; round < 400 && best < static_cast<double>(enough); ++round) {
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          w[i][j] = i == j ? kNoArc : static_cast<double>(cost(i, j)) + penalty[i];
      const std::vector<std::size_t> parent = ArborescenceParents(w, 0);
      std::vector<int> out(n, 0);
      double bound = 0;
      for (std::size_t v = 1; v < n; ++v) bound += w[parent[v]][v], ++out[parent[v]];
      std::size_t back = 1;
      for (std::size_t i = 2; i < n; ++i)
        if (w[i][0] < w[back][0]) back = i;
      bound += w[back][0];
      ++out[back];
      for (double p : penalty) bound -= p;
      if (bound > best + 1e-9) {
        best = bound, since_better = 0;
      } else if (++since_better >= 10) {
        step /= 2, since_better = 0;
      }
      double norm = 0;
      for (int d : out) norm += (d - 1) * (d - 1);
      if (norm == 0) break;  // a tour: the bound is its cost
      const double t = step * (static_cast<double>(upper) - bound) / norm;
      for (std::size_t i = 0; i < n; ++i) penalty[i] += t * (out[i] - 1);
    }
    return static_cast<long>(std::ceil(best - 1e-6));
  }

  static constexpr double kNoArc = 1e15;

  // The parent of each node in a least arborescence of `w` from `root` (Chu and Liu,
  // Edmonds: the cheapest arc into each node; cycles of them contracted, solved again, and
  // broken where the arc into the cycle enters).
  static std::vector<std::size_t> ArborescenceParents(const std::vector<std::vector<double>>& w,
                                                      std::size_t root) {
    const std::size_t k = w.size();
    std::vector<std::size_t> parent(k, root);
    for (std::size_t t = 0; t < k; ++t) {
      if (t == root) continue;
      std::size_t best = t == 0 ? 1 : 0;
      for (std::size_t s = 0; s < k; ++s)
        if (s != t && w[s][t] < w[best][t]) best = s;
      parent[t] = best;
    }
    std::vector<std::size_t> id(k, k), seen(k, k);
    std::size_t ids = 0;
    for (std::size_t t = 0; t < k; ++t) {
      std::size_t at = t;
      while (seen[at] != t && id[at] == k && at != root) seen[at] = t, at = parent[at];
      if (at != root && id[at] == k) {
        for (std::size_t x = parent[at]; x != at; x = parent[x]) id[x] = ids;
        id[at] = ids++;
      }
    }
    if (ids == 0) return parent;
    for (std::size_t t = 0; t < k; ++t)
      if (id[t] == k) id[t] = ids++;
    std::vector<std::vector<double>> contracted(ids, std::vector<double>(ids, kNoArc));
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> arc(
        ids, std::vector<std::pair<std::size_t, std::size_t>>(ids));
    for (std::size_t s = 0; s < k; ++s) {
      for (std::size_t t = 0; t < k; ++t) {
        if (id[s] == id[t] || t == root || w[s][t] >= kNoArc) continue;
        const double reduced = w[s][t] - w[parent[t]][t];
        if (reduced < contracted[id[s]][id[t]])
          contracted[id[s]][id[t]] = reduced, arc[id[s]][id[t]] = {s, t};
      }
    }
    const std::vector<std::size_t> above = ArborescenceParents(contracted, id[root]);
    for (std::size_t b = 0; b < ids; ++b) {
      if (b == id[root]) continue;
      const auto [s, t] = arc[above[b]][b];
      parent[t] = s;
    }
    return parent;
  }

  // Up to this many nodes the least tour is found exactly, with the pen it leaves.
  static constexpr std::size_t kExactNodes = 12;

  // The least tour from the start through every node to the end by the cursor's `way`s (as
  // in LeastTour) and the colour sequences between the nodes' pens (-3 for a blank run,
  // which leaves the pen as it was), from `start_pen` (-1 nobody knows which, -2 any): a
  // shortest path over the nodes drawn so far, the last one and the pen.
  long ExactTour(const std::vector<std::vector<long>>& way, const std::vector<int>& pens,
                 int start_pen) const {
    const std::size_t n = pens.size();
    const std::size_t kinds = static_cast<std::size_t>(pens_.count()) + 2;  // -2, -1, pens
    auto kind = [](int pen) { return static_cast<std::size_t>(pen + 2); };
    constexpr long kInf = std::numeric_limits<long>::max() / 4;
    auto sgr = [&](int from, int to) -> long {
      if (to < 0 || from == -2) return 0;
      const std::size_t bytes = from == -1 ? from_reset_[to] : pen_to_pen_[from][to];
      return bytes == kNever ? kInf : static_cast<long>(bytes);
    };
    std::vector<long> best((std::size_t{1} << n) * n * kinds, kInf);
    auto at = [&](std::size_t drawn, std::size_t last, int pen) -> long& {
      return best[(drawn * n + last) * kinds + kind(pen)];
    };
    for (std::size_t j = 0; j < n; ++j) {
      const int pen = pens[j] < 0 ? start_pen : pens[j];
      at(std::size_t{1} << j, j, pen) =
          std::min(at(std::size_t{1} << j, j, pen), way[0][j] + sgr(start_pen, pens[j]));
    }
    long least = kInf;
    for (std::size_t drawn = 1; drawn < (std::size_t{1} << n); ++drawn) {
      for (std::size_t last = 0; last < n; ++last) {
        if (!(drawn >> last & 1)) continue;
        for (int pen = -2; pen < pens_.count(); ++pen) {
          const long so_far = at(drawn, last, pen);
          if (so_far >= kInf) continue;
          if (drawn + 1 == std::size_t{1} << n) least = std::min(least, so_far + way[last + 1][n]);
          for (std::size_t next = 0; next < n; ++next) {
            if (drawn >> next & 1) continue;
            const long bytes = so_far + way[last + 1][next] + sgr(pen, pens[next]);
            long& there =
                at(drawn | std::size_t{1} << next, next, pens[next] < 0 ? pen : pens[next]);
            there = std::min(there, bytes);
          }
        }
      }
    }
    return least;
  }

  template <std::size_t N>
  static void Close(std::size_t (&d)[N][N], int size) {
    for (int k = 1; k <= size; ++k)
      for (int a = 1; a <= size; ++a)
        for (int b = 1; b <= size; ++b) d[a][b] = std::min(d[a][b], d[a][k] + d[k][b]);
  }

  // A bound for the least tour from the start (row 0) through every node (row i + 1, column
  // i) to the end (the last column): the least assignment of a column to each row (the
  // Hungarian method, with potentials) may close into several cycles instead of one tour.
  // A tour costs the assignment's total plus its arcs' reduced costs (never below 0), and
  // must enter every cycle from the others at least once: the least such entries, an
  // arborescence over the cycles from the start's, add to the bound.
  static long LeastTour(const std::vector<std::vector<long>>& a) {
    const std::size_t n = a.size();
    constexpr long kInf = std::numeric_limits<long>::max() / 4;
    std::vector<long> u(n + 1), v(n + 1);
    std::vector<std::size_t> p(n + 1), way(n + 1);
    for (std::size_t i = 1; i <= n; ++i) {
      p[0] = i;
      std::size_t j0 = 0;
      std::vector<long> minv(n + 1, kInf);
      std::vector<bool> used(n + 1, false);
      do {
        used[j0] = true;
        const std::size_t i0 = p[j0];
        long delta = kInf;
        std::size_t j1 = 0;
        for (std::size_t j = 1; j <= n; ++j) {
          if (used[j]) continue;
          const long cur = a[i0 - 1][j - 1] - u[i0] - v[j];
          if (cur < minv[j]) minv[j] = cur, way[j] = j0;
          if (minv[j] < delta) delta = minv[j], j1 = j;
        }
        for (std::size_t j = 0; j <= n; ++j) {
          if (used[j]) {
            u[p[j]] += delta;
            v[j] -= delta;
          } else {
            minv[j] -= delta;
          }
        }
        j0 = j1;
      } while (p[j0] != 0);
      do {
        const std::size_t j1 = way[j0];
        p[j0] = p[j1];
        j0 = j1;
      } while (j0);
    }
    long total = 0;
    for (std::size_t j = 1; j <= n; ++j) total += a[p[j] - 1][j - 1];
    // Node k is row k; column j is node j + 1, the last column the start again.
    auto node_of_column = [&](std::size_t j) { return j + 1 == n ? 0 : j + 1; };
    std::vector<std::size_t> next(n);
    for (std::size_t j = 1; j <= n; ++j) next[p[j] - 1] = node_of_column(j - 1);
    std::vector<std::size_t> cycle(n, n);
    std::size_t cycles = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (cycle[k] != n) continue;
      for (std::size_t at = k; cycle[at] == n; at = next[at]) cycle[at] = cycles;
      ++cycles;
    }
    if (cycles == 1) return total;
    std::vector<std::vector<double>> entry(cycles, std::vector<double>(cycles, kNoArc));
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        const std::size_t s = cycle[i], t = cycle[node_of_column(j)];
        if (s == t) continue;
        entry[s][t] = std::min(entry[s][t], static_cast<double>(a[i][j] - u[i + 1] - v[j + 1]));
      }
    }
    const std::vector<std::size_t> parent = ArborescenceParents(entry, cycle[0]);
    long joins = 0;
    for (std::size_t t = 0; t < cycles; ++t)
      if (t != cycle[0]) joins += static_cast<long>(entry[parent[t]][t]);
    return total + joins;
  }

  bool bright_;  // SGR 0 may be sent as "\x1B[m"
  const Pens& pens_;
  Moves moves_;
  std::size_t vertical_[kH + 1][kH + 1]{};
  std::size_t horizontal_[kW + 1][kW + 1]{};
  std::size_t from_nowhere_[kH + 1][kW + 1]{};
  std::size_t pen_to_pen_[18][18]{};
  std::size_t from_reset_[18]{};
};

// One for each profile, made when first asked for.
const AnyOrder& AnyOrderOf(const OutputProfile& profile) {
  static std::map<std::string_view, std::unique_ptr<AnyOrder>> made;
  auto& any = made[profile.name];
  if (!any) any = std::make_unique<AnyOrder>(profile);
  return *any;
}

}  // namespace

TermFrame Snapshot(const VTermScreenModel& term) {
  TermFrame f;
  for (int r = 1; r <= kH; ++r)
    for (int c = 1; c <= kW; ++c) f.cells.push_back(term.At(c, r));
  f.column = term.cursor_column();
  f.row = term.cursor_row();
  f.pen = term.pen();
  return f;
}

Least LeastBytesInRowOrder(OutputProfile profile, const TermFrame& before, const TermFrame& after,
                           const std::vector<int>& rows) {
  const int pen = PensOf(profile).Of(before.pen);
  return Solver(profile, before.cells, after, rows).Solve("", before.column, before.row, pen);
}

Least LeastBytes(OutputProfile profile, const TermFrame& before, const TermFrame& after) {
  const int pen = PensOf(profile).Of(before.pen);
  const std::vector<TermCell> blank(static_cast<std::size_t>(kW * kH), TermCell{U' ', -1});
  std::optional<Least> best;
  auto consider = [&](Least least) {
    if (!best || least.bytes < best->bytes) best = std::move(least);
  };
  // Erased first: no terminal of the profile is trusted to home the cursor on it, but a
  // set-up may home it.
  if (!before.known) {
    const std::string setup(profile.setup);
    const int home = profile.setup_homes ? 1 : 0;
    return Solver(profile, blank, after).Solve(setup + "\x1B[2J", home, home, pen);
  }
  consider(Solver(profile, blank, after).Solve("\x1B[2J", 0, 0, pen));
  consider(Solver(profile, before.cells, after).Solve("", before.column, before.row, pen));
  // A change confined to two rows, drawn bottom row first.
  std::vector<int> changed;
  for (int r = 1; r <= kH; ++r) {
    for (int c = 1; c <= kW; ++c) {
      const TermCell& was = before.cells[static_cast<std::size_t>((r - 1) * kW + c - 1)];
      const TermCell& is = after.cells[static_cast<std::size_t>((r - 1) * kW + c - 1)];
      const bool blank_was = was.glyph == U' ', blank_is = is.glyph == U' ';
      if (blank_was != blank_is ||
          (!blank_is && (was.glyph != is.glyph || was.colour != is.colour))) {
        changed.push_back(r);
        break;
      }
    }
  }
  if (changed.size() == 2) {
    consider(Solver(profile, before.cells, after, {changed[1], changed[0]})
                 .Solve("", before.column, before.row, pen));
  }
  // Scrolled up first by line feeds at column 1 of the bottom row, the one place where a
  // host's rewriting of LF into CR LF keeps the cursor where it was.
  const Moves moves{profile.extra_moves};
  for (int scrolls = 1; scrolls <= 3; ++scrolls) {
    std::vector<TermCell> shifted(blank);
    std::copy(before.cells.begin() + scrolls * kW, before.cells.end(), shifted.begin());
    const std::string prefix = moves.Move(before.column, before.row, 1, kH) +
                               std::string(static_cast<std::size_t>(scrolls), '\n');
    consider(Solver(profile, shifted, after).Solve(prefix, 1, kH, pen));
  }
  return *best;
}

}  // namespace zoq::testing

namespace zoq::testing {

std::size_t AnyOrderBound(OutputProfile profile, const TermFrame& before, const TermFrame& after) {
  const AnyOrder& any = AnyOrderOf(profile);
  const Pens& pens = PensOf(profile);
  auto colour_of = [](const TermCell& cell) { return cell.colour < 0 ? 16 : cell.colour; };
  std::vector<std::size_t> bytes;
  for (const TermCell& cell : after.cells) {
    std::string glyph = " ";
    switch (profile.encoding) {
      case Encoding::kUtf8:
        glyph.clear();
        AppendUtf8(glyph, cell.glyph);
        break;
      case Encoding::kCp437:
        break;  // a byte each
    }
    bytes.push_back(glyph.size());
  }
  // The cells to write over `base` (none: erased): those not blank that look different there.
  auto over = [&](const std::vector<TermCell>* base) {
    std::vector<int> cells;
    for (std::size_t i = 0; i < after.cells.size(); ++i) {
      const TermCell& want = after.cells[i];
      const bool keep = base && (*base)[i].glyph == want.glyph &&
                        (want.glyph == U' ' || colour_of((*base)[i]) == colour_of(want));
      cells.push_back(want.glyph == U' ' || keep ? -1 : colour_of(want));
    }
    return cells;
  };
  const int c = after.column, r = after.row;
  if (!before.known) {
    // Nothing known: set up, the pen reset and everything erased. A set-up that homes the
    // cursor lets ESC [ J from there erase all; without one, ESC [ 2 J leaves the cursor
    // nobody knows where.
    const std::vector<int> all = over(nullptr);
    if (profile.setup_homes) {
      const std::size_t setup = profile.setup.size() + std::string("\x1B[J").size();
      return setup + any.Bound(all, bytes, {1, 1, -1}, c, r);
    }
    return 4 + any.Bound(all, bytes, {0, 0, -1}, c, r);
  }
  // Over what the terminal shows, or over it scrolled up first by line feeds at the bottom
  // row. Either the screen is erased from some place on (where the terminal knows ESC [ J:
  // 3 bytes at the least, the cells to write still to write, the cursor and the pen where
  // they were) or whole (4 bytes, everything to write, the cursor nobody knows where), or
  // nothing is erased but by spaces and erases within a row, and the cells that must become
  // blank are nodes too.
  const int pen = pens.Of(before.pen);
  auto blanks_over = [&](const std::vector<TermCell>& base) {
    std::vector<bool> cells;
    for (std::size_t i = 0; i < after.cells.size(); ++i)
      cells.push_back(after.cells[i].glyph == U' ' && base[i].glyph != U' ');
    return cells;
  };
  // Each worked out only as far as it could still be the least (`enough`).
  auto over_frame = [&](const std::vector<TermCell>& base, const AnyOrder::Start& start,
                        std::size_t enough) {
    const std::vector<int> cells = over(&base);
    const std::size_t written = any.Bound(cells, bytes, start, c, r, {}, enough);
    if (written >= enough) return written;
    const std::size_t erased =
        profile.extra_moves ? 3 + written
             : 4 + any.Bound(over(nullptr), bytes, {0, 0, start.pen}, c, r, {},
                             enough == kNever ? kNever
                             : enough > 4     ? enough - 4
                                              : 0);
    return std::min(erased,
                    std::max(written, any.Bound(cells, bytes, start, c, r, blanks_over(base),
                                                std::min(enough, erased))));
  };
  std::size_t best = over_frame(before.cells, {before.column, before.row, pen}, kNever);
  const std::vector<TermCell> blank(static_cast<std::size_t>(kW * kH), TermCell{U' ', -1});
  for (int scrolls = 1; scrolls <= 3; ++scrolls) {
    const std::size_t first = any.Down(before.row) + static_cast<std::size_t>(scrolls);
    if (first >= best) continue;
    std::vector<TermCell> shifted(blank);
    std::copy(before.cells.begin() + scrolls * kW, before.cells.end(), shifted.begin());
    best = std::min(best, first + over_frame(shifted, {before.column, kH, pen}, best - first));
  }
  return best;
}

}  // namespace zoq::testing

namespace zoq::testing {

std::size_t EndingBound(OutputProfile profile, const TermFrame& before, const TermFrame& after) {
  const std::size_t modes = profile.restore.size() + (profile.bright_sgr ? 3 : 4);
  if (!profile.restore_homes) return modes + AnyOrderBound(profile, before, after);
  // The modes given back first, the cursor then at home; or last, the cursor then anywhere.
  TermFrame homed = before;
  homed.column = homed.row = 1;
  TermFrame anywhere = after;
  anywhere.column = anywhere.row = 0;
  return modes +
         std::min(AnyOrderBound(profile, homed, after), AnyOrderBound(profile, before, anywhere));
}

}  // namespace zoq::testing
