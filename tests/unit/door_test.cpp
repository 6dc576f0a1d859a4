// What a door is handed and keeps: the drop file, the inbox's names and copies, and the
// limits on how long a caller may sit.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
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
#include "door/startup.h"
#include "driver/main_loop.h"
#include "line/telnet_link.h"
#include "support/app_run.h"
#include "support/fake_link.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;
using Ms = std::chrono::milliseconds;

// The address the log names: the one the service manager gives; behind the web server, on
// the Unix socket only it may open, the last one it appended (over TCP, even from this
// machine, the header is anyone's); and never text a caller could make into a line of its
// own.
TEST(Log, TheCallersAddressIsAnAddressOrSaysItIsNot) {
  int unix_ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, unix_ends), 0);
  const int tcp = socket(AF_INET, SOCK_STREAM, 0);
  constexpr int kNone = -1;
  const int kUnix = unix_ends[0];
  struct Case {
    const char* remote;
    int fd;
    const char* forwarded;
    std::string logged;
  } cases[] = {
      {"203.0.113.9", kNone, nullptr, "203.0.113.9"},
      {"2001:db8::7", kNone, nullptr, "2001:db8::7"},
      {nullptr, kUnix, "10.9.8.7, 198.51.100.7", "198.51.100.7"},
      {nullptr, kUnix, "10.9.8.7, 192.0.2.1, 198.51.100.7", "198.51.100.7"},  // the last, nginx's
      {nullptr, kUnix, "198.51.100.7\nzoq-appgen[1]: session from 1.2.3.4 ended: quit", "local"},
      {nullptr, kUnix, "198.51.100.7, cafe", "local"},
      {"127.0.0.1", tcp, "198.51.100.7", "127.0.0.1"},  // a local account over TCP
      {"127.0.0.1", kNone, "198.51.100.7", "127.0.0.1"},
      {"203.0.113.9", kNone, "198.51.100.7", "203.0.113.9"},
      {"1.2.3.4 ended: no key\n", kNone, nullptr, "unknown"},
      {"cafe", kNone, nullptr, "unknown"},
      {":::", kNone, nullptr, "unknown"},
      {"999.999.999.999", kNone, nullptr, "unknown"},
      {"1234567890123456789012345678901234567890123456", kNone, nullptr, "unknown"},
      {nullptr, kNone, nullptr, "local"},
  };
  for (const Case& c : cases) {
    if (c.remote)
      setenv("REMOTE_ADDR", c.remote, 1);
    else
      unsetenv("REMOTE_ADDR");
    EXPECT_EQ(CallerAddress(c.fd, c.forwarded ? c.forwarded : ""), c.logged)
        << (c.remote ? c.remote : "(none)") << " " << (c.forwarded ? c.forwarded : "");
  }
  unsetenv("REMOTE_ADDR");
  close(unix_ends[0]);
  close(unix_ends[1]);
  close(tcp);
}

// Every end in the sysop's words (a limit by the limit that was reached, a run-time error by
// its number), and a kept application by its whole handle, whatever it holds.
TEST(Log, EveryEndInItsOwnWordsAndAKeptApplicationByItsWholeHandle) {
  ScratchDirectory scratch;
  const std::string quit = std::string(std::size(kApplicationKinds), '2') + "\r";
  const std::string member = "2\r";
  struct Case {
    const char* name;
    std::optional<Minutes> idle;
    std::optional<Clock::time_point> time_up;
    bool first_key;
    std::string typed;
    std::optional<LinkEvent> event;
    bool hang_up_at_end;
    std::string ended;
  } cases[] = {
      {"quit", std::nullopt, std::nullopt, false, quit, std::nullopt, true, "quit (status 0)"},
      {"ctrl-c", std::nullopt, std::nullopt, false, "\x03", std::nullopt, true,
       "ctrl-c (status 255)"},
      {"hang-up", std::nullopt, std::nullopt, false, "", std::nullopt, true,
       "hang-up (status 255)"},
      {"signal", std::nullopt, std::nullopt, false, "", LinkEvent::kTerminate, true,
       "signal (status 255)"},
      {"idle", Minutes{0.05, "0.05"}, std::nullopt, false, "x", std::nullopt, false,
       "idle (status 255)"},
      {"time up", std::nullopt, Clock::time_point{} + std::chrono::seconds(10), false, "x",
       std::nullopt, false, "time up (status 255)"},
      {"no key", Session::kDoorIdle, std::nullopt, true, "", std::nullopt, false,
       "no key (status 255)"},
      {"no choice", Session::kDoorIdle, std::nullopt, true, "2", std::nullopt, false,
       "no choice (status 255)"},
      {"run-time error", std::nullopt, std::nullopt, false, member + NumberedAnswers(23),
       std::nullopt, true, "run-time error 005 (status 5)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> logged;
    const bool fails = std::string(c.name) == "run-time error";
    if (fails) {
      ASSERT_EQ(mkdir("ZOQ-MEM.APP", 0755), 0);
    }
    FakeLink link;
    link.HangUpAtEnd(c.hang_up_at_end);
    if (!c.typed.empty()) link.Type(c.typed, Ms(2000));
    if (c.event) link.Event(*c.event, Ms(2000));
    const Session session(c.idle, c.time_up, c.first_key);
    const SysopLog log("203.0.113.9", [&](const std::string& line) { logged.push_back(line); });
    RunProgram(link, {.profile = OutputProfile::kUtf8, .limits = &session, .log = &log});
    EXPECT_EQ(logged, std::vector<std::string>{"session from 203.0.113.9 ended: " + c.ended})
        << c.name;
    if (fails) {
      ASSERT_EQ(rmdir("ZOQ-MEM.APP"), 0);
    }
  }

  ASSERT_EQ(mkdir("inbox", 0755), 0);
  std::vector<std::string> logged;
  FakeLink link;
  link.Type(member + "D_R_X\r" + NumberedAnswers(23, 2) + "\r\r" + quit, Ms(2000));
  const SysopLog log("203.0.113.9", [&](const std::string& line) { logged.push_back(line); });
  EXPECT_EQ(RunProgram(link, {.profile = OutputProfile::kUtf8,
                              .inbox = Inbox{scratch.path() + "/inbox", ""},
                              .log = &log}),
            0);
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "application kept: kind MEM, handle D_R_X, inbox file D_R_X_MEM.APP, "
                        "caller 203.0.113.9",
                        "session from 203.0.113.9 ended: quit (status 0)"}));
}

// Each of the sysop's lines names the caller; fail2ban counts an IPv6 caller by his /64 (any
// address of it, however written), and every other caller by his address, from the same lines.
TEST(SysopLog, EveryLineNamesTheCallerAnIPv6OneWithHis64) {
  struct Case {
    const char* caller;
    const char* network;
  };
  const Case cases[] = {
      {"203.0.113.9", ""},
      {"local", ""},
      {"::ffff:203.0.113.9", ""},
      {"2001:db8::1", ", network 2001:db8::/64"},
      {"2001:db8:0:0:5::9", ", network 2001:db8::/64"},
      {"2001:db8:1:2:3:4:5:6", ", network 2001:db8:1:2::/64"},
      {"::1", ", network ::/64"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> logged;
    const SysopLog log(c.caller, [&](const std::string& line) { logged.push_back(line); });
    log.Kept("MEM", "D_R_X", "D_R_X_MEM.APP");
    log.NotKept("MEM", 5);
    log.Ended({.status = 0, .cause = EndCause::kQuit});
    log.decision_shown("MEM", "D_R_X", "D_R_X_MEM.APP", false);
    const std::string caller = c.caller;
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "application kept: kind MEM, handle D_R_X, inbox file D_R_X_MEM.APP, "
                          "caller " + caller + c.network,
                          "application not kept in the inbox: kind MEM, run-time error 005, "
                          "caller " + caller + c.network,
                          "session from " + caller + " ended: quit (status 0)" + c.network,
                          "decision shown: kind MEM, handle D_R_X, inbox file D_R_X_MEM.APP, "
                          "rejected, caller " + caller + c.network}))
        << c.caller;
  }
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
  // An inbox that cannot take it: the kind's file holds the application, the caller's session
  // goes on as after any application, and the sysop is told.
  ASSERT_EQ(rmdir("ZOQ-MEM.APP"), 0);
  std::ofstream("ZOQ-MEM.APP") << "earlier";
  std::vector<std::string> logged;
  const SysopLog log("203.0.113.9", [&](const std::string& line) { logged.push_back(line); });
  RecordApplication(form, MemberAnswers("DRX"), Inbox{scratch.path() + "/gone", ""}, &log);
  EXPECT_EQ(logged, std::vector<std::string>{"application not kept in the inbox: kind MEM, "
                                             "run-time error 003, caller 203.0.113.9"});
  EXPECT_EQ(ReadFile("ZOQ-MEM.APP"),
            ApplicationFileBytes(form, MemberAnswers("DRX"), kBoardPhoneNumber));
}

// One session keeps one application of each kind: a second of the same kind replaces the
// session's first (the caller corrected himself); another session's stays, and so does the
// session's application of another kind.
// Kept means kept, also for the session that kept it: a corrected application is one more
// under a name of its own, under the handle typed for it where the BBS names none, and a name
// the sysop freed by archiving meanwhile, which another caller then took, stays that caller's.
TEST(Inbox, EveryApplicationOfASessionIsKeptUnderANameOfItsOwn) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir("inbox", 0755), 0);
  ASSERT_EQ(mkdir("archive", 0755), 0);
  const ApplicationForm& member = FormOf(ApplicationKind::Member);
  std::vector<std::string> kept;
  const SysopLog log("local", [&](const std::string& line) {
    kept.push_back(line.substr(line.find("inbox file ") + 11, line.find(", caller") -
                                                                  line.find("inbox file ") - 11));
  });
  auto answers = [](const char* handle, const char* real_name) {
    auto a = MemberAnswers(handle);
    a[1] = real_name;
    return a;
  };
  const Inbox session(scratch.path() + "/inbox", "");
  RecordApplication(member, answers("DRX", "first"), session, &log);
  // The sysop archives it; another caller files under the name it had.
  ASSERT_EQ(rename("inbox/DRX_MEM.APP", "archive/DRX_MEM.APP"), 0);
  RecordApplication(member, answers("DRX", "someone else"), Inbox{scratch.path() + "/inbox", ""});
  RecordApplication(member, answers("DRX", "second"), session, &log);
  RecordApplication(member, answers("DRX", "third"), session, &log);
  RecordApplication(member, answers("Zap", "under another handle"), session, &log);
  EXPECT_EQ(kept, (std::vector<std::string>{"DRX_MEM.APP", "DRX_MEM-2.APP", "DRX_MEM-3.APP",
                                            "Zap_MEM.APP"}));
  const std::pair<const char*, const char*> files[] = {
      {"archive/DRX_MEM.APP", "first"},   {"inbox/DRX_MEM.APP", "someone else"},
      {"inbox/DRX_MEM-2.APP", "second"},  {"inbox/DRX_MEM-3.APP", "third"},
      {"inbox/Zap_MEM.APP", "under another handle"}};
  for (const auto& [path, real_name] : files) {
    const char* handle = std::string(path).find("Zap") != std::string::npos ? "Zap" : "DRX";
    EXPECT_EQ(ReadFile(path), ApplicationFileBytes(member, answers(handle, real_name),
                                                   kBoardPhoneNumber))
        << path;
  }
}

// Where /proc is not there (a chroot, a sandbox without it) an unnamed file cannot be linked
// by its /proc path: the application is made under a temporary name instead, kept whole under
// its own, and no temporary is left beside it.
TEST(Inbox, WithoutProcTheApplicationIsKeptTheNamedWay) {
  if (getuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir("inbox", 0755), 0);
  const ApplicationForm& member = FormOf(ApplicationKind::Member);
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(2);
    std::vector<std::string> logged;
    const SysopLog log("local", [&](const std::string& line) { logged.push_back(line); });
    RecordApplication(member, MemberAnswers("DRX"), Inbox{scratch.path() + "/inbox", ""}, &log);
    _exit(logged.size() == 1 && logged[0].starts_with("application kept:") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("inbox"))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"DRX_MEM.APP"});
  EXPECT_EQ(ReadFile("inbox/DRX_MEM.APP"),
            ApplicationFileBytes(member, MemberAnswers("DRX"), kBoardPhoneNumber));
}

// The free name is found however many the handle has already, for a session's second
// application as for its first (each reading of the inbox sees all of it).
TEST(Inbox, AHandleWithThousandsOfApplicationsStillGetsAFreeName) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir("inbox", 0755), 0);
  std::ofstream("inbox/abc_MEM.APP") << "x";
  for (int n = 2; n <= 1200; ++n) std::ofstream("inbox/abc_MEM-" + std::to_string(n) + ".APP") << "x";
  const ApplicationForm& member = FormOf(ApplicationKind::Member);
  const Inbox session(scratch.path() + "/inbox", "");
  std::vector<std::string> logged;
  const SysopLog log("local", [&](const std::string& line) { logged.push_back(line); });
  RecordApplication(member, MemberAnswers("abc"), session, &log);
  RecordApplication(member, MemberAnswers("abc"), session, &log);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("inbox file abc_MEM-1201.APP"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("inbox file abc_MEM-1202.APP"), std::string::npos) << logged[1];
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
  // Many nodes at the same moment, the same handle: each keeps its own, however many take
  // names meanwhile.
  constexpr int kNodes = 2000;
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
  EXPECT_EQ(drop.line_type, 2);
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
// Each limit falls due at the moment the session's deadline says, and not before: the wait
// that the deadline bounds is the only thing that wakes the program for a silent caller.
TEST(Limits, EveryLimitEndsTheSessionAtItsDeadlineAndNotBefore) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  const Clock::time_point start{};
  const struct Case {
    const char* cause;
    Session session;
    KeyTimes keys;
  } cases[] = {
      {"time up", Session(std::nullopt, start + minutes(3)), {start, {}, {}, {}}},
      {"idle", Session(Minutes{0.5, "0.5"}, std::nullopt), {start + seconds(7), {}, {}, {}}},
      {"no key", Session(Session::kDoorIdle, std::nullopt, true), {start, start, start, {}}},
      {"no choice", Session(Session::kDoorIdle, std::nullopt, true),
       {start + seconds(100), {}, start, {}}},
      {"no finish", Session(Session::kDoorIdle, std::nullopt, true),
       {start + minutes(28) + seconds(30), {}, {}, start}},
  };
  for (const Case& c : cases) {
    const std::optional<Clock::time_point> due = c.session.Deadline(c.keys);
    ASSERT_TRUE(due) << c.cause;
    EXPECT_FALSE(c.session.Over(*due - Clock::duration(1), c.keys)) << c.cause;
    const std::optional<Goodbye> over = c.session.Over(*due, c.keys);
    ASSERT_TRUE(over) << c.cause;
    EXPECT_EQ(over->cause, c.cause);
  }
}

TEST(Limits, ALineThatGivesNoFirstKeyIsLetGoAfterAMinute) {
  struct Case {
    const char* name;
    std::optional<Minutes> idle;
    std::string typed;
    Ms typed_at;
    Ms ends_at;
    std::string goodbye;
  } cases[] = {
      {"no key", Session::kDoorIdle, "", Ms(0), Ms(1650 + 60000), "No key for 1 minute: goodbye."},
      {"a shorter idle limit", Minutes{0.5, "0.5"}, "", Ms(0), Ms(30000),
       "No key for 0.5 minutes: goodbye."},
      {"a key typed ahead", Session::kDoorIdle, "x", Ms(500), Ms(500 + 600000),
       "No key for 10 minutes: goodbye."},
      // A key at the menu, just before the minute is up: the idle limit from then on.
      {"a key at the menu", Session::kDoorIdle, "x", Ms(1650 + 59999), Ms(1650 + 59999 + 600000),
       "No key for 10 minutes: goodbye."},
  };
  for (const Case& c : cases) {
    FakeLink link;
    link.HangUpAtEnd(false);
    if (!c.typed.empty()) link.Type(c.typed, c.typed_at);
    Console console(link, OutputProfile::kUtf8);
    const Session session(c.idle, std::nullopt, /*first_key=*/true);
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

// Which rules a session gets: a door's line, by a drop file (of any line type) or by telnet,
// the idle limit and the first-key limit unless the sysop says otherwise; the drop file's
// minutes from the start, clamped to a million however many it says.
TEST(Limits, ADoorsLineGetsTheIdleAndFirstKeyLimitsAndItsTimeClamped) {
  const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
  auto drop = [](int minutes, int type) {
    DropFile d;
    d.line_type = type;
    d.minutes_left = minutes;
    return std::optional<DropFile>(d);
  };
  Settings idle_half;
  idle_half.idle = Minutes{0.5, "0.5"};
  Settings idle_zero;
  idle_zero.idle = Minutes{0, "0"};
  constexpr int kLocal = 0;
  struct Case {
    const char* name;
    Settings settings;
    std::optional<DropFile> drop;
    bool telnet;
    bool remote;
    std::optional<double> idle_minutes;
    bool first_key;
    std::optional<Clock::duration> time_up_after;
  } cases[] = {
      {"a terminal", {}, std::nullopt, false, false, std::nullopt, false, std::nullopt},
      {"telnet", {}, std::nullopt, true, false, 10, true, std::nullopt},
      {"a caller the service manager names", {}, std::nullopt, false, true, 10, true,
       std::nullopt},
      {"a drop file's local line", {}, drop(42, kLocal), false, false, 10, true, std::chrono::minutes(42)},
      {"a drop file's serial line", {}, drop(42, 1), false, false, 10, true,
       std::chrono::minutes(42)},
      {"--idle 0.5", idle_half, drop(42, kLocal), false, false, 0.5, true, std::chrono::minutes(42)},
      {"--idle 0", idle_zero, std::nullopt, true, false, 0, true, std::nullopt},
      {"the most minutes", {}, drop(1'000'000, kLocal), false, false, 10, true,
       std::chrono::minutes(1'000'000)},
      {"more than the most", {}, drop(std::numeric_limits<int>::max(), kLocal), false, false,
       10, true,
       std::chrono::minutes(1'000'000)},
      {"none left", {}, drop(-5, kLocal), false, false, 10, true, Clock::duration::zero()},
  };
  for (const Case& c : cases) {
    const SessionRules rules = RulesFor(c.settings, c.drop, c.telnet, c.remote, start);
    EXPECT_EQ(rules.idle ? std::optional<double>(rules.idle->value) : std::nullopt,
              c.idle_minutes)
        << c.name;
    EXPECT_EQ(rules.first_key, c.first_key) << c.name;
    // A door's last words stay a moment; a terminal's end is its own.
    EXPECT_EQ(rules.last_words, c.idle_minutes ? Session::kDoorLastWords : Clock::duration{})
        << c.name;
    EXPECT_EQ(rules.time_up ? std::optional<Clock::duration>(*rules.time_up - start)
                            : std::nullopt,
              c.time_up_after)
        << c.name;
  }
}

// The menu's own limit: a door's caller who sends keys but never chooses an application is let
// go two minutes after the title. One who chooses and answers a minute apart files his
// application and has two minutes at the menu again once he is back there; one who sits nine
// minutes at each answer (a bot holding its slot with a key now and then) is let go half an
// hour after he chose, with nothing written.
TEST(Limits, ACallerWhoNeverChoosesOrNeverFinishesIsLetGoAndOneWhoAppliesIsNot) {
  {
    FakeLink link;
    link.HangUpAtEnd(false);
    for (int i = 0; i < 10; ++i) link.Type("2", Ms(30000));  // the marker, now and then
    const Session session(Session::kDoorIdle, std::nullopt, /*first_key=*/true);
    EXPECT_EQ(RunProgram(link, {.profile = OutputProfile::kUtf8, .limits = &session}), 255);
    EXPECT_EQ(link.elapsed(), Ms(1650 + 120000));
    EXPECT_NE(link.output().find("No application chosen in 2 minutes: goodbye."),
              std::string::npos);
  }
  for (const Ms apart : {Ms(60000), Ms(9 * 60000)}) {
    ScratchDirectory scratch;
    FakeLink link;
    link.HangUpAtEnd(false);
    link.Type("2\r", Ms(1650 + 50000));
    for (int i = 1; i <= 23; ++i) link.Type("a" + std::to_string(i) + "\r", apart);
    link.Type("\r", apart).Type("\r", apart);
    const Session session(Session::kDoorIdle, std::nullopt, /*first_key=*/true);
    std::vector<std::string> logged;
    const SysopLog log("203.0.113.9", [&](const std::string& line) { logged.push_back(line); });
    EXPECT_EQ(RunProgram(link, {.profile = OutputProfile::kUtf8, .limits = &session, .log = &log}),
              255);
    if (apart == Ms(60000)) {
      EXPECT_EQ(ReadFile("ZOQ-MEM.APP"), ReadFile(FixturePath("member_numbered.app")));
      // Back at the menu after the second prompt and the title again: two minutes more.
      EXPECT_EQ(link.elapsed(), Ms(1650 + 50000 + 25 * 60000 + 1650 + 120000));
      EXPECT_NE(link.output().find("No application chosen in 2 minutes: goodbye."),
                std::string::npos);
    } else {
      EXPECT_FALSE(std::filesystem::exists("ZOQ-MEM.APP"));
      EXPECT_EQ(link.elapsed(), Ms(1650 + 50000) + Session::kApplying);
      EXPECT_NE(link.output().find("No application finished in 30 minutes: goodbye."),
                std::string::npos);
      EXPECT_EQ(logged.back(), "session from 203.0.113.9 ended: no finish (status 255)");
    }
  }
}

// --idle 0 turns both limits off: a caller who comes back after three minutes still finds his
// session (the line's end, not a limit, ends it).
TEST(Limits, IdleZeroTurnsTheFirstKeyLimitOffToo) {
  FakeLink link;
  link.Type("x", Ms(1650 + 180000));
  Console console(link, OutputProfile::kUtf8);
  const Session session(Minutes{0, "0"}, std::nullopt, /*first_key=*/true);
  console.SetLimits(&session);
  console.Pause(1650);
  EXPECT_EQ(console.GetKey(), 'x');
  EXPECT_EQ(link.elapsed(), Ms(1650 + 180000));
  EXPECT_EQ(link.output().find("goodbye"), std::string::npos);
}

// On the test line's clock: the idle limit at a key wait, and the minutes left.
TEST(Limits, NoKeyForTheIdleTimeOrTheTimeRunningOutEndsTheSession) {
  {
    FakeLink link;
    link.HangUpAtEnd(false);
    link.Type("ab", Ms(1000));
    Console console(link, OutputProfile::kUtf8);
    const Session session(Minutes{0.05, "0.05"}, std::nullopt);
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
    const Session session(Minutes{0.05, "0.05"}, Clock::time_point{} + std::chrono::seconds(10));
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
    const Session session(Minutes{0.07, "0.07"}, std::nullopt);
    console.SetLimits(&session);
    EXPECT_EQ(EndOfReadLine(console), 255);
    EXPECT_EQ(line.elapsed(), Ms(4200));
  }
}

// Every limit's goodbye in the words a caller reads ("1 minute", never "1 minutes"), on a
// line of its own below the cursor with nothing of the screen left beside it, in both
// profiles, as a real terminal emulator shows the bytes sent.
TEST(Limits, EveryGoodbyeReadsRightAndStandsAloneOnItsLine) {
  struct Case {
    const char* name;
    std::optional<Minutes> idle;
    std::optional<Clock::time_point> time_up;
    bool first_key;
    bool choosing;
    std::string words;
  } cases[] = {
      {"time up", std::nullopt, Clock::time_point{} + std::chrono::seconds(5), false, false,
       "Your time is up."},
      {"idle of one minute", Minutes{1, "1"}, std::nullopt, false, false,
       "No key for 1 minute: goodbye."},
      {"idle of half a minute", Minutes{0.5, "0.5"}, std::nullopt, false, false,
       "No key for 0.5 minutes: goodbye."},
      {"idle of ten minutes", Session::kDoorIdle, std::nullopt, false, false,
       "No key for 10 minutes: goodbye."},
      {"no first key", Session::kDoorIdle, std::nullopt, true, false,
       "No key for 1 minute: goodbye."},
      {"no choice", Session::kDoorIdle, std::nullopt, true, true,
       "No application chosen in 2 minutes: goodbye."},
      {"no finish", Session::kDoorIdle, std::nullopt, true, false,
       "No application finished in 30 minutes: goodbye."},
  };
  for (const OutputProfile& profile : {OutputProfile::kUtf8, OutputProfile::kCp437}) {
    for (const Case& c : cases) {
      const std::string where = std::string(c.name) + " in " + std::string(profile.name);
      FakeLink link;
      link.HangUpAtEnd(false);
      if (c.choosing) link.Type("2", Ms(1));  // a key, so that only the menu's limit is left
      if (std::string(c.name) == "no finish") {
        link.Type("x", Ms(1));
        for (int i = 0; i < 4; ++i) link.Type("x", Ms(9 * 60000));  // under the idle limit
      }
      Console console(link, profile);
      for (int row = 5; row <= 6; ++row) {
        console.MoveCursor(1, row);
        console.WriteText(std::string(79, row == 5 ? 'x' : 'y'));
      }
      console.MoveCursor(30, 5);
      const Session session(c.idle, c.time_up, c.first_key);
      console.SetLimits(&session);
      if (c.choosing) console.Choosing(true);
      if (std::string(c.name) == "no finish") console.Choosing(false);
      int status = -1;
      try {
        for (;;) console.GetKey();
      } catch (const ProgramEnd& end) {
        status = end.status;
      }
      EXPECT_EQ(status, 255) << where;
      const std::string row6 = c.words + std::string(80 - c.words.size(), ' ');
      VTermScreenModel term(profile);
      term.Feed(link.output());
      EXPECT_EQ(term.RowText(6), row6) << where;
      EXPECT_EQ(term.RowText(5).substr(0, 29), std::string(29, 'x')) << where;
      EXPECT_EQ(term.cursor_row(), 7) << where;
      EXPECT_EQ(term.cursor_column(), 1) << where;
    }
  }
}

// A door's end in its own words stays on the screen for a moment, or until a key: its host
// redraws the moment it ends. A terminal's end does not wait.
TEST(Limits, ADoorsLastWordsStayTwoSecondsOrUntilAKey) {
  struct Case {
    const char* name;
    Clock::duration last_words;
    std::optional<Ms> key_after;  // after the goodbye
    Ms ends;                      // after the goodbye
  } cases[] = {
      {"a door", Session::kDoorLastWords, std::nullopt, Ms(2000)},
      {"a door whose caller presses a key", Session::kDoorLastWords, Ms(300), Ms(300)},
      {"a terminal", Clock::duration{}, std::nullopt, Ms(0)},
  };
  for (const Case& c : cases) {
    FakeLink link;
    link.HangUpAtEnd(false);
    link.Type("a", Ms(100));
    if (c.key_after) link.Type("b", Ms(3000) + *c.key_after);
    Console console(link, OutputProfile::kCp437);
    const Session session(Minutes{0.05, "0.05"}, std::nullopt, false, c.last_words);
    console.SetLimits(&session);
    EXPECT_EQ(EndOfReadLine(console), 255) << c.name;
    EXPECT_EQ(link.elapsed(), Ms(100 + 3000) + c.ends) << c.name;
  }
  // A run-time error's report, a door's own words too: the same run, two seconds longer.
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir("ZOQ-MEM.APP", 0755), 0);
  Clock::duration took[2];
  for (int door = 0; door < 2; ++door) {
    FakeLink link;
    link.HangUpAtEnd(false);
    link.Type("2\r" + NumberedAnswers(23), Ms(2000));
    const Session session(std::nullopt, std::nullopt, false,
                          door ? Session::kDoorLastWords : Clock::duration{});
    EXPECT_EQ(RunProgram(link, {.profile = OutputProfile::kCp437, .limits = &session}), 5);
    EXPECT_NE(link.output().find("Runtime error 005"), std::string::npos);
    took[door] = link.elapsed();
  }
  EXPECT_EQ(took[1] - took[0], Session::kDoorLastWords);
  ASSERT_EQ(rmdir("ZOQ-MEM.APP"), 0);
}

}  // namespace
}  // namespace zoq

