#include "support/screen_costs.h"

#include <algorithm>
#include <filesystem>

#include "driver/main_loop.h"
#include "support/app_run.h"
#include "support/fake_link.h"
#include "support/least.h"
#include "support/pty_session.h"
#include "support/vterm_screen.h"

namespace zoq::testing {

namespace {

using Ms = std::chrono::milliseconds;

// Every attribute of every cell, and the cursor: what a terminal that showed junk before the
// program started shows, against one that was clean.
bool SameInEveryAttribute(const TermFrame& a, const TermFrame& b) {
  if (a.column != b.column || a.row != b.row) return false;
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    const TermCell &x = a.cells[i], &y = b.cells[i];
    if (x.glyph != y.glyph || x.colour != y.colour || x.background != y.background ||
        x.bold != y.bold || x.reverse != y.reverse)
      return false;
  }
  return true;
}

// What an earlier program may have left: every cell written in a pen of bold, reverse video
// and a blue background, the pen still set, the cursor somewhere in the middle.
std::string Junk(OutputProfile profile) {
  std::string junk = "\x1B[1;7;44;33m";
  const std::string glyph = profile.encoding == Encoding::kUtf8 ? "\xE2\x96\x92" : "\xB1";
  for (int r = 1; r <= 25; ++r) {
    junk += "\x1B[" + std::to_string(r) + "H";
    for (int c = 1; c <= 80; ++c) junk += (c + r) % 3 ? glyph : "x";
  }
  return junk + "\x1B[12;40H";
}

// The title's last step: the marker and the menu's lower line stand.
bool TitleDone(const TermFrame& f) {
  auto at = [&](int column, int row) {
    return f.cells[static_cast<std::size_t>((row - 1) * 80 + column - 1)].glyph;
  };
  return at(kMarkerColumn, kFirstMenuRow) == U'∙' && at(58, kMenuBottomRow) == U'─';
}

bool Decorates(char32_t glyph) { return glyph >= U'\u2500' && glyph <= U'\u259F'; }

// `stream` fed a byte at a time after `before`, to `after`: when each cell that changes is
// whole (its glyph in its colour), for the cells that read and for the decoration.
Reading WhenRead(OutputProfile profile, const std::string& before, const std::string& stream,
                 const TermFrame& after) {
  VTermScreenModel term(profile);
  term.Feed(before);
  struct Pending {
    int column, row;
    TermCell want;
    std::size_t at = 0;
  };
  std::vector<Pending> pending;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const TermCell& want = after.cells[static_cast<std::size_t>((r - 1) * 80 + c - 1)];
      const TermCell have = term.At(c, r);
      if (want.glyph == U' ' || (have.glyph == want.glyph && have.colour == want.colour)) continue;
      pending.push_back({c, r, want});
    }
  }
  std::size_t left = pending.size();
  for (std::size_t i = 0; i < stream.size() && left > 0; ++i) {
    term.Feed(stream.substr(i, 1));
    for (Pending& p : pending) {
      if (p.at) continue;
      const TermCell have = term.At(p.column, p.row);
      if (have.glyph == p.want.glyph && have.colour == p.want.colour) p.at = i + 1, --left;
    }
  }
  Reading reading;
  std::size_t reads = 0, last = 0, total = 0, decorated = 0;
  for (const Pending& p : pending) {
    const std::size_t at = p.at ? p.at : stream.size();
    if (Decorates(p.want.glyph)) {
      decorated = std::max(decorated, at);
      continue;
    }
    reading.in_order = reading.in_order && at >= last;  // pending is in reading order
    last = std::max(last, at);
    total += at;
    ++reads;
  }
  reading.readable = static_cast<double>(last) / 240.0;
  reading.mean_wait = reads ? static_cast<double>(total) / static_cast<double>(reads) / 240.0 : 0;
  reading.decorated = static_cast<double>(decorated) / 240.0;
  return reading;
}

bool SameFrame(const TermFrame& a, const TermFrame& b) {
  if (a.column != b.column || a.row != b.row) return false;
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    const TermCell &x = a.cells[i], &y = b.cells[i];
    if (x.glyph != y.glyph || (x.glyph != U' ' && x.colour != y.colour)) return false;
  }
  return true;
}

// Collects what is sent between one wait and the next: one flush, one change on the screen.
class RecordingLink : public FakeLink {
 public:
  struct Flush {
    std::string bytes;
    Clock::duration at;                        // program time of the wait that followed it
    std::chrono::steady_clock::duration work;  // real time the program took for it
  };
  LinkEvent Wait(std::optional<Clock::time_point> deadline, std::size_t room,
                 std::string& input) override {
    const auto now = std::chrono::steady_clock::now();
    flushes_.push_back({pending_, elapsed(), now - woken_});
    pending_.clear();
    const LinkEvent event = FakeLink::Wait(deadline, room, input);
    woken_ = std::chrono::steady_clock::now();
    return event;
  }
  bool Send(std::string_view bytes) override {
    pending_ += bytes;
    return FakeLink::Send(bytes);
  }
  const std::vector<Flush>& flushes() const { return flushes_; }
  // What was sent after the last wait: the program's last words.
  void Close() {
    if (!pending_.empty()) flushes_.push_back({pending_, elapsed(), {}});
    pending_.clear();
  }

 private:
  std::string pending_;
  std::vector<Flush> flushes_;
  std::chrono::steady_clock::time_point woken_ = std::chrono::steady_clock::now();
};

struct Kind {
  const char* name;
  int downs;
  int answers;
};
constexpr Kind kKinds[] = {
    {"artist", 0, 14}, {"member", 1, 23}, {"courier", 2, 17}, {"distro site", 3, 21}};

// One run per kind on a recording line; each wait closes one measured change.
}  // namespace

ScreenCosts MeasureScreens(OutputProfile profile) {
  ScreenCosts costs;
  std::vector<ScreenCost>& results = costs.screens;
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
    // After the last kind, the title drawn again, then down to Quit and out.
    const bool last_kind = &kind == &kKinds[std::size(kKinds) - 1];
    if (last_kind) {
      const std::string quit = QuitKeys();
      link.Type(quit.substr(0, 1), Ms(5000));
      for (std::size_t i = 1; i < quit.size(); ++i) link.Type(quit.substr(i, 1));
    }
    RunProgram(link, {.profile = profile});
    link.Close();

    const auto& flushes = link.flushes();
    VTermScreenModel term(profile);
    VTermScreenModel junk(profile);
    junk.Feed(Junk(profile));
    std::vector<bool> from_junk;
    // The frames before and after each flush, and what was sent before it; the leasts are
    // worked out for the flushes measured only.
    std::vector<TermFrame> frames;
    frames.emplace_back();
    frames.back().known = false;  // the very first change starts from a terminal nobody knows
    std::vector<std::size_t> sent_before;
    std::string sent;
    std::vector<std::size_t> bytes;
    std::size_t title_end = 0;
    for (std::size_t i = 0; i < flushes.size(); ++i) {
      term.Feed(flushes[i].bytes);
      frames.push_back(Snapshot(term));
      junk.Feed(flushes[i].bytes);
      from_junk.push_back(SameInEveryAttribute(Snapshot(junk), frames.back()));
      sent_before.push_back(sent.size());
      sent += flushes[i].bytes;
      bytes.push_back(flushes[i].bytes.size());
      if (title_end == 0 && TitleDone(frames.back())) title_end = i;
    }
    auto add = [&](const std::string& name, std::size_t from, std::size_t to) {
      ScreenCost m;
      m.name = name;
      for (std::size_t i = from; i <= to && i < bytes.size(); ++i) {
        m.bytes += bytes[i];
        m.most_work = std::max(m.most_work, std::chrono::duration<double>(flushes[i].work).count());
        m.same_from_junk = m.same_from_junk && from_junk[i];
        if (flushes[i].bytes.empty()) continue;
        const TermFrame &before = frames[i], &after = frames[i + 1];
        // The program's last words give the terminal back its modes and a reset pen as
        // well: the least does that first.
        const bool ending = i + 1 == flushes.size() && last_kind;
        const std::string modes = ending ? Renderer(profile).RestoreModes() : "";
        TermFrame start = before;
        if (ending && profile.restore_homes) start.column = start.row = 1;
        const Least least = LeastBytes(profile, start, after);
        m.least += modes.size() + least.bytes;
        m.any_order +=
            ending ? EndingBound(profile, before, after) : AnyOrderBound(profile, before, after);
        // The least's own stream must bring the terminal to the same frame.
        VTermScreenModel check(profile);
        check.Feed(sent.substr(0, sent_before[i]));
        check.Feed(modes + least.stream);
        m.least_replays = m.least_replays && SameFrame(Snapshot(check), after);
        if (from == to) {
          m.reading = WhenRead(profile, sent.substr(0, sent_before[i]), flushes[i].bytes, after);
          m.row_order_reading =
              WhenRead(profile, sent.substr(0, sent_before[i]), modes + least.stream, after);
        }
      }
      results.push_back(m);
    };
    if (first_kind) {
      add("title and menu", 0, title_end);
      add("marker move down", title_end + 1, title_end + 1);
      add("marker move up", title_end + 2, title_end + 2);
      // Over a line of 240 bytes a second, the flushes queue up behind each other.
      double line_free = 0;
      for (std::size_t i = 0; i <= title_end; ++i) {
        double at = std::chrono::duration<double>(flushes[i].at).count();
        line_free = std::max(line_free, at) + static_cast<double>(bytes[i]) / 240.0;
      }
      costs.seconds_at_2400 = line_free;
    }
    std::size_t form = title_end + 2 + static_cast<std::size_t>(kind.downs) + 1;
    add(std::string(kind.name) + " form", form, form);
    add(std::string(kind.name) + " echo of one key", form + 1, form + 1);
    std::size_t prompt = form + 1 + static_cast<std::size_t>(kind.answers);
    add(std::string(kind.name) + " first prompt", prompt, prompt);
    add(std::string(kind.name) + " note, second prompt", prompt + 1, prompt + 1);
    if (last_kind) {
      std::size_t again = prompt + 2;
      while (again + 1 < flushes.size() && !TitleDone(frames[again + 1])) ++again;
      add("title drawn again", prompt + 2, again);
      add("Quit", flushes.size() - 1, flushes.size() - 1);
    }
    first_kind = false;
  }
  std::filesystem::current_path(previous);
  RemoveDirectory(dir);
  return costs;
}

}  // namespace zoq::testing
