// Every screen the program sends costs at most 1 % or 1 byte over the least that any renderer
// could send for it in row order, and what reads on it comes in reading order, whole no later
// than in that least's stream; the least is sound: its own stream, replayed through a real
// terminal emulator, shows the same frame, and a bound that no renderer can beat in whatever
// order it draws is below it and below the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/app_run.h"
#include "support/least.h"
#include "support/screen_costs.h"

namespace zoq {
namespace {

using namespace zoq::testing;

class ScreenCost : public ::testing::TestWithParam<OutputProfile> {};

TEST_P(ScreenCost, EveryScreenIsAtTheLeastAndTheLeastReplays) {
#ifdef ZOQ_SANITIZED
  GTEST_SKIP() << "the shortest-path search is the optimised build's to run";
#endif
  for (const auto& screen : MeasureScreens(GetParam()).screens) {
    EXPECT_TRUE(screen.least_replays) << screen.name;
    EXPECT_TRUE(screen.same_from_junk) << screen.name << ": not the same over junk";
    // The bound for any order is below every order's least, row order's included, and below
    // what the program sends in whatever order it draws.
    EXPECT_LE(screen.any_order, screen.least)
        << screen.name << ": the bound for any order is wrong";
    EXPECT_GE(screen.bytes, screen.any_order) << screen.name << ": beaten, so the bound is wrong";
    EXPECT_GT(screen.any_order, 0u) << screen.name;
    // On a slow line what reads comes in reading order, and no later than in row order (by
    // as much as the bytes may be over it).
    if (screen.reading) {
      auto within = [](double seconds) { return seconds * 1.01 + 1 / 240.0; };
      EXPECT_TRUE(screen.reading->in_order) << screen.name;
      EXPECT_LE(screen.reading->readable, within(screen.row_order_reading->readable))
          << screen.name;
      EXPECT_LE(screen.reading->mean_wait, within(screen.row_order_reading->mean_wait))
          << screen.name;
    }
    const double allowed =
        std::max(static_cast<double>(screen.least) * 1.01, static_cast<double>(screen.least + 1));
    EXPECT_LE(static_cast<double>(screen.bytes), allowed)
        << screen.name << ": " << screen.bytes << " bytes, least " << screen.least;
  }
}

// The bound holds for other orders than the program's: small changes over a few rows, each
// drawn in every order of its rows, never cost less than the bound says.
TEST_P(ScreenCost, NoOrderOfTheRowsBeatsTheBoundForAnyOrder) {
  std::mt19937 random(1234);
  auto pick = [&](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random);
  };
  const char32_t glyphs[] = {U'A', U'z', U'[', U'─', U'∙', U'■'};
  for (int round = 0; round < 80; ++round) {
    TermFrame before, after;
    before.cells.assign(80 * 25, TermCell{U' ', -1});
    std::vector<int> rows;
    while (rows.size() < 3) {
      const int row = pick(1, 25);
      if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
    }
    for (int row : rows)
      for (int c = pick(1, 40), end = c + pick(0, 30); c <= end; ++c)
        if (pick(0, 2) > 0)
          before.cells[static_cast<std::size_t>((row - 1) * 80 + c - 1)] = {glyphs[pick(0, 5)],
                                                                            pick(-1, 15)};
    after.cells = before.cells;
    int near_column = 1;
    for (int row : rows) {
      for (int k = pick(1, 6); k > 0; --k) {
        near_column = pick(1, 76);
        TermCell& cell = after.cells[static_cast<std::size_t>((row - 1) * 80 + near_column - 1)];
        cell = pick(0, 3) == 0 ? TermCell{U' ', -1} : TermCell{glyphs[pick(0, 5)], pick(-1, 15)};
      }
    }
    // Half of them with the cursor just after the last cell changed, as after an echo, and
    // some only a rub-out there.
    before.column = pick(1, 80), before.row = pick(1, 25);
    if (round % 2 == 0) before.column = near_column + 1, before.row = rows.back();
    if (round % 4 == 0) {
      const std::size_t at = static_cast<std::size_t>((rows.back() - 1) * 80 + near_column - 1);
      before.cells[at] = {U'A', 7};
      after.cells = before.cells;
      after.cells[at] = {U' ', -1};
    }
    if (round % 4 == 2) {  // a row's end made blank
      const std::size_t at = static_cast<std::size_t>((rows.back() - 1) * 80 + near_column - 1);
      for (std::size_t i = 0; i < 4; ++i) before.cells[at + i] = {U'A', 7};
      after.cells = before.cells;
      for (std::size_t i = at; i < static_cast<std::size_t>(rows.back() * 80); ++i)
        after.cells[i] = {U' ', -1};
    }
    before.pen = {pick(0, 1) == 1, pick(-1, 7)};
    after.column = pick(1, 80), after.row = pick(1, 25);
    const std::size_t bound = AnyOrderBound(GetParam(), before, after);
    // Only the rows that look different are drawn.
    std::erase_if(rows, [&](int row) {
      for (std::size_t i = static_cast<std::size_t>((row - 1) * 80), end = i + 80; i < end; ++i) {
        const TermCell &was = before.cells[i], &is = after.cells[i];
        if (was.glyph != is.glyph || (is.glyph != U' ' && was.colour != is.colour)) return false;
      }
      return true;
    });
    std::sort(rows.begin(), rows.end());
    do {
      EXPECT_LE(bound, LeastBytesInRowOrder(GetParam(), before, after, rows).bytes) << round;
    } while (std::next_permutation(rows.begin(), rows.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ScreenCost,
                         ::testing::ValuesIn(testing::AllProfiles()),
                         [](const ::testing::TestParamInfo<OutputProfile>& p) {
                           return testing::ProfileTestName(p.param);
                         });

}  // namespace
}  // namespace zoq
