// What a door is handed and keeps: the drop file, the inbox's names and copies, and the
// limits on how long a caller may sit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "applications/application.h"
#include "applications/file_bytes.h"
#include "applications/inbox.h"
#include "console/console.h"
#include "door/drop_file.h"
#include "door/log.h"
#include "door/session.h"
#include "line/telnet_link.h"
#include "support/app_run.h"
#include "support/fake_link.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;
using Ms = std::chrono::milliseconds;

// The address the log names: the one the service manager or websocketd gives, behind the web
// server the last one it appended, and never text a caller could make into a line of its own.
TEST(Log, TheCallersAddressIsAnAddressOrSaysItIsNot) {
  struct Case {
    const char* remote;
    const char* forwarded;
    std::string logged;
  } cases[] = {
      {"203.0.113.9", nullptr, "203.0.113.9"},
      {"2001:db8::7", nullptr, "2001:db8::7"},
      {"127.0.0.1", "10.9.8.7, 198.51.100.7", "198.51.100.7"},
      {"127.0.0.1", "198.51.100.7\nzoq-appgen[1]: session from 1.2.3.4 ended: quit", "127.0.0.1"},
      {"203.0.113.9", "198.51.100.7", "203.0.113.9"},  // not behind this machine's server
      {"1.2.3.4 ended: no key\n", nullptr, "unknown"},
      {nullptr, nullptr, "local"},
  };
  for (const Case& c : cases) {
    if (c.remote)
      setenv("REMOTE_ADDR", c.remote, 1);
    else
      unsetenv("REMOTE_ADDR");
    if (c.forwarded)
      setenv("HTTP_X_FORWARDED_FOR", c.forwarded, 1);
    else
      unsetenv("HTTP_X_FORWARDED_FOR");
    EXPECT_EQ(CallerAddress(-1), c.logged) << (c.remote ? c.remote : "(none)");
  }
  unsetenv("REMOTE_ADDR");
  unsetenv("HTTP_X_FORWARDED_FOR");
}

TEST(Inbox, HandlesAreMadeSafeAsFileNames) {
  struct Case {
    std::string handle, drop_handle, name;
  } cases[] = {
      {"DRX", "", "DRX_MEM.APP"},
      {"../../etc/passwd", "", "etc_passwd_MEM.APP"},
      {"", "", "CALLER_MEM.APP"},
      {"", "The Umbra", "The_Umbra_MEM.APP"},
      {".", "", "CALLER_MEM.APP"},
      {"a/b", "", "a_b_MEM.APP"},
      {"\x82l\x82ve \x01\x1B[2J", "", "l_ve_2J_MEM.APP"},
      {std::string(200, 'x'), "", std::string(32, 'x') + "_MEM.APP"},
      {"____", "-", "CALLER_MEM.APP"},
      {"-_-dash-_-", "", "dash_MEM.APP"},
      {"Typed", "The Umbra", "The_Umbra_MEM.APP"},  // the BBS's word, not the caller's
      {"Typed", "----", "Typed_MEM.APP"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InboxName(c.handle, c.drop_handle, "MEM"), c.name) << c.handle;
}

std::vector<Answer> MemberAnswers(const std::string& handle) {
  std::vector<Answer> answers(AnswerCount(FormOf(ApplicationKind::Member)));
  answers[0] = handle;
  return answers;
}

// The inbox copy comes first: where the kind's file cannot be written (a directory in the
// way), its report stands, and the application is kept all the same. Where the inbox cannot
// take it, the kind's file is left as it was.
TEST(Inbox, AFailedFileOfEitherKindLosesNoApplication) {
  ScratchDirectory scratch;
  const std::string inbox = scratch.path() + "/inbox";
  ASSERT_EQ(mkdir(inbox.c_str(), 0755), 0);
  ASSERT_EQ(mkdir("ZOQ-MEM.APP", 0755), 0);
  const ApplicationForm& form = FormOf(ApplicationKind::Member);
  auto record = [&](const std::string& where) {
    try {
      RecordApplication(form, MemberAnswers("DRX"), Inbox{where, ""});
    } catch (const RunTimeError& error) {
      return error.number;
    }
    return 0;
  };
  EXPECT_EQ(record(inbox), 5);
  EXPECT_TRUE(std::filesystem::is_regular_file(inbox + "/DRX_MEM.APP"));
  ASSERT_EQ(rmdir("ZOQ-MEM.APP"), 0);
  std::ofstream("ZOQ-MEM.APP") << "earlier";
  EXPECT_EQ(record(scratch.path() + "/gone"), 3);
  EXPECT_EQ(ReadFile("ZOQ-MEM.APP"), "earlier");
}

// The inbox is opened once, at start: swapped for a link later, it still gets the
// application, and the link's target nothing.
TEST(Inbox, APathSwappedForALinkMidSessionLeadsNowhere) {
  ScratchDirectory scratch;
  const std::string inbox = scratch.path() + "/inbox";
  ASSERT_EQ(mkdir(inbox.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((scratch.path() + "/elsewhere").c_str(), 0755), 0);
  const Inbox opened(inbox, "");
  ASSERT_EQ(rename(inbox.c_str(), (scratch.path() + "/moved").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere", inbox.c_str()), 0);
  RecordApplication(FormOf(ApplicationKind::Member), MemberAnswers("DRX"), opened);
  EXPECT_TRUE(std::filesystem::exists(scratch.path() + "/moved/DRX_MEM.APP"));
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path() + "/elsewhere"));
}

TEST(Inbox, EveryApplicationIsKeptAndNoneReplaced) {
  ScratchDirectory scratch;
  const std::string inbox = scratch.path() + "/inbox";
  ASSERT_EQ(mkdir(inbox.c_str(), 0755), 0);
  const ApplicationForm& form = FormOf(ApplicationKind::Member);
  RecordApplication(form, MemberAnswers("DRX"), Inbox{inbox, ""});
  RecordApplication(form, MemberAnswers("DRX"), Inbox{inbox, ""});
  // Many nodes at the same moment, the same handle.
  constexpr int kNodes = 10;
  std::vector<pid_t> nodes;
  for (int i = 0; i < kNodes; ++i) {
    pid_t child = fork();
    if (child == 0) {
      try {
        auto answers = MemberAnswers("DRX");
        answers[1] = "node " + std::to_string(i);
        RecordApplication(form, answers, Inbox{inbox, ""});
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    nodes.push_back(child);
  }
  for (pid_t node : nodes) {
    int status = 0;
    waitpid(node, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> names, bytes;
  for (const auto& entry : std::filesystem::directory_iterator(inbox)) {
    names.insert(entry.path().filename().string());
    const std::string file = ReadFile(entry.path().string());
    EXPECT_EQ(file.substr(file.size() - 12), "accepted..\r\n") << "whole";
    bytes.insert(file);
  }
  EXPECT_EQ(names.size(), 2u + kNodes);
  EXPECT_TRUE(names.count("DRX_MEM.APP") && names.count("DRX_MEM-2.APP"));
  EXPECT_EQ(bytes.size(), 1u + kNodes) << "the two first ones alike, every node its own";
  EXPECT_EQ(ReadFile(inbox + "/DRX_MEM.APP"),
            ApplicationFileBytes(form, MemberAnswers("DRX"), kBoardPhoneNumber));
}

std::string DoorFile(std::vector<std::string> lines, const std::string& end = "\r\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

const std::vector<std::string> kGoodLines = {
    "2", "5", "38400", "Hollow of Ember", "17", "Dan Rex", "DRX", "20", "42", "1", "3"};

TEST(DropFile, Door32SysIsReadOrRefusedWithAReason) {
  auto with = [](int line, const std::string& value) {
    auto lines = kGoodLines;
    lines[static_cast<std::size_t>(line - 1)] = value;
    return DoorFile(lines);
  };
  struct Case {
    const char* name;
    std::string text;
    bool good;
  } cases[] = {
      {"CR LF", DoorFile(kGoodLines), true},
      {"LF", DoorFile(kGoodLines, "\n"), true},
      {"no end on the last line", DoorFile(kGoodLines).substr(0, DoorFile(kGoodLines).size() - 2),
       true},
      {"short", DoorFile({"0", "0", "0"}), false},
      {"empty", "", false},
      {"a handle that is no number", with(2, "COM1"), false},
      {"minutes left that are no number", with(9, "lots"), false},
      {"a line type of 3", with(1, "3"), false},
      {"an emulation of 5", with(10, "5"), false},
  };
  for (const Case& c : cases) {
    auto parsed = ParseDropFile(c.text);
    EXPECT_EQ(std::holds_alternative<DropFile>(parsed), c.good) << c.name;
  }
  const DropFile drop = std::get<DropFile>(ParseDropFile(DoorFile(kGoodLines)));
  EXPECT_EQ(drop.line_type, DropFile::LineType::kTelnet);
  EXPECT_EQ(drop.handle, 5);
  EXPECT_EQ(drop.handle_name, "DRX");
  EXPECT_EQ(drop.minutes_left, 42);
  EXPECT_TRUE(drop.AnsiCapable());
  EXPECT_FALSE(std::get<DropFile>(ParseDropFile(with(10, "0"))).AnsiCapable());
}

// The status a line read ends the program with, -1 if it returns.
int EndOfReadLine(Console& console) {
  try {
    console.ReadLine();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return -1;
}

// On the test line's clock: a door's line that gives no key at all is let go a minute after
// the title, unless a shorter idle limit comes first; a key, even typed ahead, ends the rule.
TEST(Limits, ALineThatGivesNoFirstKeyIsLetGoAfterAMinute) {
  struct Case {
    const char* name;
    std::optional<Minutes> idle;
    std::string typed_during_title;
    Ms ends_at;
    std::string goodbye;
  } cases[] = {
      {"no key", Session::kDoorIdle, "", Ms(1650 + 60000), "No key for 1 minute: goodbye."},
      {"a shorter idle limit", Minutes{0.5, "0.5"}, "", Ms(30000),
       "No key for 0.5 minutes: goodbye."},
      {"a key typed ahead", Session::kDoorIdle, "x", Ms(500 + 600000),
       "No key for 10 minutes: goodbye."},
  };
  for (const Case& c : cases) {
    FakeLink link;
    link.HangUpAtEnd(false);
    if (!c.typed_during_title.empty()) link.Type(c.typed_during_title, Ms(500));
    Console console(link, OutputProfile::kUtf8);
    const Session session(c.idle, std::nullopt, std::nullopt, /*first_key=*/true);
    console.SetLimits(&session);
    console.Pause(1650);  // the title
    int status = -1;
    try {
      for (;;) console.GetKey();
    } catch (const ProgramEnd& end) {
      status = end.status;
    }
    EXPECT_EQ(status, 255) << c.name;
    EXPECT_EQ(link.elapsed(), c.ends_at) << c.name;
    EXPECT_NE(link.output().find(c.goodbye), std::string::npos) << c.name;
  }
}

// On the test line's clock: the idle limit at a key wait, and the minutes left.
TEST(Limits, NoKeyForTheIdleTimeOrTheTimeRunningOutEndsTheSession) {
  {
    FakeLink link;
    link.HangUpAtEnd(false);
    link.Type("ab", Ms(1000));
    Console console(link, OutputProfile::kUtf8);
    const Session session(Minutes{0.05, "0.05"}, std::nullopt, std::nullopt);
    console.SetLimits(&session);
    console.MoveCursor(1, 5);
    EXPECT_EQ(EndOfReadLine(console), 255);
    EXPECT_EQ(link.elapsed(), Ms(4000)) << "three seconds after the last key";
    EXPECT_EQ(console.screen().At(1, 6).glyph, 'N');
    EXPECT_NE(link.output().find("No key for 0.05 minutes: goodbye."), std::string::npos);
  }
  {
    FakeLink link;
    link.HangUpAtEnd(false);
    for (int i = 0; i < 100; ++i) link.Type("x", Ms(500));  // busy, but the time runs out
    Console console(link, OutputProfile::kUtf8);
    const Session session(Minutes{0.05, "0.05"}, Clock::time_point{} + std::chrono::seconds(10),
                          std::nullopt);
    console.SetLimits(&session);
    EXPECT_EQ(EndOfReadLine(console), 255);
    EXPECT_EQ(link.elapsed(), std::chrono::seconds(10));
    EXPECT_NE(link.output().find("Your time is up."), std::string::npos);
  }
  {
    // Telnet commands keep coming and make no key: the limit still ends at its deadline.
    FakeLink line;
    line.HangUpAtEnd(false);
    for (int i = 0; i < 40; ++i) line.Type(std::string("\xFF\xF1", 2), Ms(300));  // IAC NOP
    TelnetLink link(line);
    Console console(link, OutputProfile::kUtf8);
    const Session session(Minutes{0.07, "0.07"}, std::nullopt, std::nullopt);
    console.SetLimits(&session);
    EXPECT_EQ(EndOfReadLine(console), 255);
    EXPECT_EQ(line.elapsed(), Ms(4200));
  }
}

}  // namespace
}  // namespace zoq
