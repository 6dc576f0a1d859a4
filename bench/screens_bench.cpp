// What the program costs on the wire and in time, for both output profiles:
//  - the bytes sent for each screen change, against the least that any renderer could send for
//    the same change in the same drawing order (the glyphs, one colour sequence per change of
//    colour, the cheapest cursor move over each gap), worked out from the frames a real
//    terminal emulator shows before and after;
//  - the time from a key to its echo, from start to the first byte, and the peak memory, on
//    the real binary in a pseudo-terminal;
//  - when the finished menu is on screen over a line of 240 bytes a second (2400 baud).
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "driver/main_loop.h"
#include "support/fake_link.h"
#include "support/pty_session.h"
#include "support/vterm_screen.h"

using namespace zoq;
using namespace zoq::testing;
using Ms = std::chrono::milliseconds;

namespace {

// Collects what is sent between one wait and the next: one flush, one change on the screen.
class RecordingLink : public FakeLink {
 public:
  struct Flush {
    std::string bytes;
    Clock::duration at;  // program time of the wait that followed it
  };
  LinkEvent Wait(std::optional<Clock::time_point> deadline, std::string& input) override {
    flushes_.push_back({pending_, elapsed()});
    pending_.clear();
    return FakeLink::Wait(deadline, input);
  }
  bool Send(std::string_view bytes) override {
    pending_ += bytes;
    return FakeLink::Send(bytes);
  }
  const std::vector<Flush>& flushes() const { return flushes_; }

 private:
  std::string pending_;
  std::vector<Flush> flushes_;
};

struct Frame {
  std::vector<TermCell> cells;  // 80 x 25, row by row
  int column = 0, row = 0;      // 0: unknown
};

Frame Snapshot(const VTermScreenModel& term) {
  Frame f;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) f.cells.push_back(term.At(c, r));
  f.column = term.cursor_column();
  f.row = term.cursor_row();
  return f;
}

int Digits(int n) { return n >= 10 ? 2 : 1; }

// The cheapest cursor move from (c0,r0) to (c1,r1) with the sequences the profile allows.
int MoveCost(OutputProfile profile, int c0, int r0, int c1, int r1) {
  const bool utf8 = profile == OutputProfile::kUtf8;
  int best = (c1 == 1 && r1 == 1) ? 3 : 3 + Digits(r1) + (c1 > 1 ? 1 + Digits(c1) : 0);
  if (c0 == 0 || r0 == 0) return best;
  auto relative = [](int n) { return n == 1 ? 3 : 3 + Digits(n); };
  auto horizontal = [&](int from) {
    if (from == c1) return 0;
    int h = 1 + (c1 > 1 ? relative(c1 - 1) : 0);  // CR, then right
    if (utf8) h = std::min(h, 3 + Digits(c1));    // CHA
    if (c1 > from) h = std::min(h, relative(c1 - from));
    if (c1 < from) h = std::min({h, relative(from - c1), from - c1});  // left, or BS
    return h;
  };
  if (r0 == r1) return std::min(best, horizontal(c0));
  int vertical = r1 > r0 ? std::min(r1 - r0, relative(r1 - r0)) : relative(r0 - r1);
  if (utf8) vertical = std::min(vertical, 3 + Digits(r1));
  return std::min(best, vertical + horizontal(c0));
}

int ColourCost(OutputProfile profile, int from, int to) {
  if (profile == OutputProfile::kUtf8) return to < 0 ? 3 : 5;
  if (to < 0) return 4;
  bool from_bright = from >= 8, from_dark = from >= 0 && from < 8;
  if (to < 8) return from_bright ? 7 : 5;
  if (from_bright) return 5;
  if (from_dark && from == to - 8) return 4;
  return from_dark || from == -1 ? 7 : 9;
}

std::size_t GlyphBytes(OutputProfile profile, char32_t glyph) {
  if (profile == OutputProfile::kCp437) return 1;
  std::string s;
  AppendUtf8(s, glyph);
  return s.size();
}

// The least bytes for the change from `a` to `b`; `colour` is the terminal's colour, carried.
std::size_t Least(OutputProfile profile, const Frame& a, const Frame& b, int& colour) {
  std::size_t bytes = 0;
  int column = a.column, row = a.row;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const TermCell& was = a.cells[static_cast<std::size_t>((r - 1) * 80 + c - 1)];
      const TermCell& now = b.cells[static_cast<std::size_t>((r - 1) * 80 + c - 1)];
      const bool blank = now.glyph == U' ';
      if (was.glyph == now.glyph && (blank || was.colour == now.colour)) continue;
      // Over a gap on the same row, writing its unchanged cells again is a move too.
      std::size_t move = static_cast<std::size_t>(MoveCost(profile, column, row, c, r));
      if (row == r && column > 0 && column < c) {
        std::size_t again = 0;
        bool usable = true;
        for (int k = column; k < c && usable; ++k) {
          const TermCell& cell = b.cells[static_cast<std::size_t>((r - 1) * 80 + k - 1)];
          usable = cell.glyph == U' ' || cell.colour == colour;
          again += GlyphBytes(profile, cell.glyph);
        }
        if (usable) move = std::min(move, again);
      }
      bytes += move;
      if (!blank && now.colour != colour) {
        bytes += static_cast<std::size_t>(ColourCost(profile, colour, now.colour));
        colour = now.colour;
      }
      bytes += GlyphBytes(profile, now.glyph);
      column = c == 80 ? 0 : c + 1;
      row = c == 80 ? 0 : r;
    }
  }
  if (column != b.column || row != b.row) {
    bytes += static_cast<std::size_t>(MoveCost(profile, column, row, b.column, b.row));
  }
  return bytes;
}

struct Measured {
  std::string name;
  std::size_t bytes = 0;
  std::size_t least = 0;
};

struct Kind {
  const char* name;
  int downs;
  int answers;
};
constexpr Kind kKinds[] = {
    {"artist", 0, 14}, {"member", 1, 23}, {"courier", 2, 17}, {"distro site", 3, 21}};

// One run per kind on a recording line; each wait closes one measured change.
std::vector<Measured> MeasureScreens(OutputProfile profile, double& seconds_at_2400) {
  std::vector<Measured> results;
  std::string dir = MakeTemporaryDirectory();
  std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
  bool first_kind = true;
  for (const Kind& kind : kKinds) {
    RecordingLink link;
    std::vector<std::string> steps;
    steps.push_back("2");  // a marker move
    steps.push_back("8");
    for (int i = 0; i < kind.downs; ++i) steps.push_back("2");
    steps.push_back("\r");  // the form
    steps.push_back("a");   // one echo
    steps.push_back("\r");
    for (int k = 2; k <= kind.answers; ++k) steps.push_back("\r");
    steps.push_back("\r");  // first prompt done: note and second prompt
    steps.push_back("\r");
    link.Type(steps[0], Ms(2000));
    for (std::size_t i = 1; i < steps.size(); ++i) link.Type(steps[i]);
    RunProgram(link, profile);

    const auto& flushes = link.flushes();
    VTermScreenModel term(profile);
    Frame frame;
    frame.cells.assign(80 * 25, TermCell{U' ', -1});
    int colour = -2;  // unknown
    std::vector<std::size_t> bytes, least;
    std::size_t title_end = 0;
    for (std::size_t i = 0; i < flushes.size(); ++i) {
      term.Feed(flushes[i].bytes);
      Frame next = Snapshot(term);
      // The very first change starts from a terminal of unknown content: it is erased.
      std::size_t extra = i == 0 ? 4 : 0;
      if (i == 0) frame.column = frame.row = 0;
      least.push_back(flushes[i].bytes.empty() ? 0 : Least(profile, frame, next, colour) + extra);
      bytes.push_back(flushes[i].bytes.size());
      frame = next;
      if (title_end == 0 && term.At(20, 8).glyph == U'∙' && term.At(58, 13).glyph == U'─') {
        title_end = i;
      }
    }
    auto add = [&](const std::string& name, std::size_t from, std::size_t to) {
      Measured m{name};
      for (std::size_t i = from; i <= to && i < bytes.size(); ++i) {
        m.bytes += bytes[i];
        m.least += least[i];
      }
      results.push_back(m);
    };
    if (first_kind) {
      add("title and menu", 0, title_end);
      add("marker move", title_end + 1, title_end + 1);
      // Over a line of 240 bytes a second, the flushes queue up behind each other.
      double line_free = 0;
      for (std::size_t i = 0; i <= title_end; ++i) {
        double at = std::chrono::duration<double>(flushes[i].at).count();
        line_free = std::max(line_free, at) + static_cast<double>(bytes[i]) / 240.0;
      }
      seconds_at_2400 = line_free;
    }
    std::size_t form = title_end + 2 + static_cast<std::size_t>(kind.downs) + 1;
    add(std::string(kind.name) + " form", form, form);
    add("echo of one key", form + 1, form + 1);
    std::size_t prompt = form + 1 + static_cast<std::size_t>(kind.answers);
    add(std::string(kind.name) + " first prompt", prompt, prompt);
    add(std::string(kind.name) + " note, second prompt", prompt + 1, prompt + 1);
    first_kind = false;
  }
  std::filesystem::current_path(previous);
  RemoveDirectory(dir);
  return results;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Real binary: start to first byte, key to echo, peak memory.
void MeasureLive(const char* locale) {
  SessionOptions options;
  options.locale = locale;
  auto start = std::chrono::steady_clock::now();
  PtySession session(options);
  session.WaitFor([&](const VTermScreenModel&) { return !session.raw_output().empty(); });
  double first_byte_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  session.WaitForMenu();
  const std::size_t menu_bytes = session.raw_output().size();
  session.Send("2\r");
  session.WaitFor(
      [](const VTermScreenModel& s) { return s.cursor_column() == 13 && s.cursor_row() == 2; });
  std::vector<double> echo_ms;
  for (int i = 0; i < 400; ++i) {
    const std::size_t before = session.raw_output().size();
    auto sent = std::chrono::steady_clock::now();
    session.Send(i % 2 == 0 ? "x" : "\x7F");
    session.WaitFor([&](const VTermScreenModel&) { return session.raw_output().size() > before; });
    echo_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
  }
  session.Send("\x03");
  session.WaitForExit();
  std::printf(
      "  real binary in a pseudo-terminal: %zu bytes to the finished menu; start to first "
      "byte %.2f ms;\n  key to echo median %.3f ms, 99th percentile %.3f ms (%zu keys); "
      "peak memory %.1f MiB\n",
      menu_bytes, first_byte_ms, Percentile(echo_ms, 0.5), Percentile(echo_ms, 0.99),
      echo_ms.size(), static_cast<double>(session.peak_memory_kib().value_or(0)) / 1024.0);
}

}  // namespace

int main() {
  for (OutputProfile profile : {OutputProfile::kUtf8, OutputProfile::kCp437}) {
    const bool utf8 = profile == OutputProfile::kUtf8;
    double at_2400 = 0;
    std::printf("%s profile\n", utf8 ? "UTF-8" : "CP437");
    std::printf("  %-34s %8s %8s %7s\n", "screen", "bytes", "least", "ratio");
    for (const Measured& m : MeasureScreens(profile, at_2400)) {
      std::printf("  %-34s %8zu %8zu %7.3f\n", m.name.c_str(), m.bytes, m.least,
                  m.least ? static_cast<double>(m.bytes) / static_cast<double>(m.least) : 0.0);
    }
    std::printf("  finished menu on screen at 2400 baud: %.2f s (the pauses alone: 1.65 s)\n",
                at_2400);
    MeasureLive(utf8 ? "C.UTF-8" : "C");
  }
  return 0;
}
