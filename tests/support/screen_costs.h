// What each screen change of the program costs on the wire, against the least that any
// renderer could send for it: one run of every kind on a recording line.
#pragma once

#include <string>
#include <vector>

#include "console/renderer.h"

namespace zoq::testing {

struct ScreenCost {
  std::string name;
  std::size_t bytes = 0;  // what the program sent
  std::size_t least = 0;
  bool least_replays = true;  // the least's own stream, replayed, shows the same frame
};

struct ScreenCosts {
  std::vector<ScreenCost> screens;
  double seconds_at_2400 = 0;  // the finished menu on screen over 240 bytes a second
};

ScreenCosts MeasureScreens(OutputProfile profile);

}  // namespace zoq::testing
