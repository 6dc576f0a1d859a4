// What each screen change of the program costs on the wire, against the least that any
// renderer could send for it: one run of every kind on a recording line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/renderer.h"

namespace zoq::testing {

// When what a caller reads of one change is on the screen, over a line of 2400 baud (240
// bytes a second): every glyph but the box art and the blocks, which only decorate.
struct Reading {
  double readable = 0;    // seconds: the last that reads is whole
  double mean_wait = 0;   // seconds: the mean of each one's time
  double decorated = 0;   // seconds: the last of the decoration
  bool in_order = true;   // what reads comes top to bottom, each row from left to right
};

struct ScreenCost {
  std::string name;
  std::size_t bytes = 0;  // what the program sent
  std::size_t least = 0;      // drawing in row order
  std::size_t any_order = 0;  // a bound for any order
  bool least_replays = true;  // the least's own stream, replayed, shows the same frame
  double most_work = 0;       // seconds: the longest the program took for one of its flushes
  // The program's own stream, on a terminal that showed junk in a junk pen before it began,
  // shows the same in every attribute of every cell as on a clean one.
  bool same_from_junk = true;
  // A screen of one change: the program's own stream, and the least's in row order.
  std::optional<Reading> reading, row_order_reading;
};

struct ScreenCosts {
  std::vector<ScreenCost> screens;
  double seconds_at_2400 = 0;  // the finished menu on screen over 240 bytes a second
};

ScreenCosts MeasureScreens(OutputProfile profile);

}  // namespace zoq::testing
