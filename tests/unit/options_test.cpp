// The command line: one table, from which both the settings and the usage come.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "door/options.h"

namespace zoq {
namespace {

TEST(Options, TheCommandLineGivesSettingsOrAnEnd) {
  struct Case {
    std::vector<std::string_view> args;
    int status;  // -1: settings to run with
    std::optional<OutputProfile> charset = std::nullopt;
    bool telnet = false;
    std::optional<std::string> origin = std::nullopt;
  } cases[] = {
      {{}, -1},
      {{"--charset=utf8"}, -1, OutputProfile::kUtf8},
      {{"--charset", "cp437"}, -1, OutputProfile::kCp437},
      {{"--charset=auto", "--telnet"}, -1, std::nullopt, true},
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{"--charset=latin1"}, 64},
      {{"--charset"}, 64},
      {{"--telnet=yes"}, 64},
      {{"--frobnicate"}, 64},
      {{"ZOQ-MEM.APP"}, 64},
      {{"--version", "--bogus"}, 64},
      {{"--help", "--idle=soon"}, 64},
      {{"--telnet", "--version"}, 0},
      {{"--version", "--"}, 0},
      {{"--version", "extra"}, 64},
      {{"--telnet", "--", "extra"}, 64},
      {{"--", "--telnet"}, 64},
      {{"--telnet", "--"}, -1, std::nullopt, true},
      {{"--idle=1000000"}, -1},
      {{"--idle=1000000.5"}, 64},
      {{"--idle", "999999999999"}, 64},
      // A WebSocket's one origin, lower-case as browsers send it; neither without the other.
      {{"--websocket", "--origin", "BBS.Example.ORG"}, -1, std::nullopt, false, "bbs.example.org"},
      {{"--websocket"}, 64},
      {{"--origin=bbs.example.org"}, 64},
      {{"--websocket", "--origin=https://bbs.example.org"}, 64},
      {{"--websocket", "--origin=bbs.example.org:443"}, 64},
      {{"--websocket", "--origin="}, 64},
      {{"--websocket", "--origin=-x"}, 64},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = ParseOptions(c.args);
    const std::string name = c.args.empty() ? "(none)" : std::string(c.args[0]);
    if (c.status < 0) {
      ASSERT_TRUE(parsed.settings) << name;
      EXPECT_EQ(parsed.settings->charset, c.charset) << name;
      EXPECT_EQ(parsed.settings->line && parsed.settings->line->name == "telnet", c.telnet) << name;
      EXPECT_EQ(parsed.settings->origin, c.origin) << name;
      EXPECT_TRUE(parsed.out.empty() && parsed.error.empty()) << name;
      continue;
    }
    EXPECT_FALSE(parsed.settings) << name;
    EXPECT_EQ(parsed.status, c.status) << name;
    if (c.status == 0) {
      EXPECT_FALSE(parsed.out.empty()) << name;
      EXPECT_TRUE(parsed.error.empty()) << name;
    } else {
      EXPECT_EQ(std::count(parsed.error.begin(), parsed.error.end(), '\n'), 1) << name;
      EXPECT_TRUE(parsed.out.empty()) << name;
    }
  }
  EXPECT_EQ(
      ParseOptions(std::vector<std::string_view>{"--version"}).out.rfind("zoq-appgen 1.1\n", 0),
      0u);
}

// The usage text comes from the options table: every option it names is one the parser
// takes, and every line fits a terminal of 80 columns with a column to spare.
// A value out of range says the range, not that it is no number.
TEST(Options, AnIdleTimeOutOfRangeSaysTheRange) {
  const std::vector<std::string_view> args = {"--idle", "1000001"};
  EXPECT_EQ(ParseOptions(args).error, "zoq-appgen: --idle takes 0 to 1000000 minutes, not 1000001 (see zoq-appgen --help)\n");
}

// A line type or a profile of their own tables is an option, in the usage, by that alone.
TEST(Options, EveryLineTypeAndEveryProfileIsChosenByItsNameAndListedInTheUsage) {
  const std::string usage = UsageText();
  for (const LineType& type : LineTypes()) {
    if (type.option.empty()) continue;
    std::vector<std::string_view> args{type.option};
    if (type.from_web_page) args.insert(args.end(), {"--origin", "bbs.example.org"});
    const ParsedOptions parsed = ParseOptions(args);
    ASSERT_TRUE(parsed.settings) << type.name << ": " << parsed.error;
    EXPECT_EQ(parsed.settings->line, &type) << type.name;
    EXPECT_NE(usage.find("  " + std::string(type.option) + " "), std::string::npos) << type.name;
    EXPECT_NE(usage.find(type.help.substr(0, type.help.find('\n'))), std::string::npos);
  }
  std::string listed, refused;  // "utf8, cp437" and "utf8 or cp437" for two
  for (std::size_t i = 0; i < std::size(kOutputProfiles); ++i) {
    const OutputProfile& profile = *kOutputProfiles[i];
    const std::string arg = "--charset=" + std::string(profile.name);
    const ParsedOptions parsed = ParseOptions(std::vector<std::string_view>{arg});
    ASSERT_TRUE(parsed.settings) << arg;
    EXPECT_EQ(parsed.settings->charset, profile);
    const bool last = i + 1 == std::size(kOutputProfiles);
    listed += (i ? ", " : "") + std::string(profile.name);
    refused += (i ? (last ? " or " : ", ") : "") + std::string(profile.name);
  }
  EXPECT_NE(usage.find("ask the terminal, else the locale's), " + listed + "\n"), std::string::npos);
  EXPECT_EQ(ParseOptions(std::vector<std::string_view>{"--charset=latin9"}).error,
            "zoq-appgen: --charset takes auto, " + refused +
                ", not \"latin9\" (see zoq-appgen --help)\n");
}

TEST(Options, TheUsageNamesWhatTheParserTakesWithin79Columns) {
  const std::string usage = UsageText();
  EXPECT_EQ(ParseOptions(std::vector<std::string_view>{"--help"}).out, usage);
  std::istringstream lines(usage);
  int named = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    if (line.rfind("  --", 0) != 0) continue;
    const std::string option = line.substr(2, line.find(' ', 2) - 2);
    const ParsedOptions parsed = ParseOptions(std::vector<std::string_view>{option});
    EXPECT_EQ(parsed.error.find("unknown option"), std::string::npos) << option;
    ++named;
  }
  // Ten of the program's own, and each line type's that has one.
  int line_options = 0;
  for (const LineType& type : LineTypes()) line_options += type.option.empty() ? 0 : 1;
  EXPECT_EQ(named, 10 + line_options);
}

}  // namespace
}  // namespace zoq
