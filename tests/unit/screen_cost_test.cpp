// Every screen the program sends costs at most 1 % or 1 byte over the least that any renderer
// could send for it in row order, and that least is sound: its own stream, replayed through a
// real terminal emulator, shows the same frame; the bound for drawing in any order is below it.
#include <gtest/gtest.h>

#include <algorithm>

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
    EXPECT_LE(screen.any_order, screen.least) << screen.name << ": the bound for any order is wrong";
    EXPECT_GE(screen.bytes, screen.any_order) << screen.name << ": beaten, so the bound is wrong";
    EXPECT_GT(screen.any_order, 0u) << screen.name;
    const double allowed =
        std::max(static_cast<double>(screen.least) * 1.01, static_cast<double>(screen.least + 1));
    EXPECT_LE(static_cast<double>(screen.bytes), allowed)
        << screen.name << ": " << screen.bytes << " bytes, least " << screen.least;
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ScreenCost,
                         ::testing::Values(OutputProfile::kUtf8, OutputProfile::kCp437),
                         [](const ::testing::TestParamInfo<OutputProfile>& p) {
                           return p.param == OutputProfile::kUtf8 ? "Utf8" : "Cp437";
                         });

}  // namespace
}  // namespace zoq
