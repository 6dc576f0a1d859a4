// Every screen the program sends costs at most 1 % or 1 byte over the least that any renderer
// could send for it, and that least is sound: its own stream, replayed through a real
// terminal emulator, shows the same frame.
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
    EXPECT_GE(screen.bytes, screen.least) << screen.name << ": beaten, so the bound is wrong";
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
