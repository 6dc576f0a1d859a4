// Real faults on the real binary: a directory in the way, a full disk, Ctrl-C and hang-ups
// while a form is being filled in.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "applications/kind.h"
#include "support/app_run.h"
#include "support/pty_session.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;
using namespace std::chrono_literals;

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Starts the member application and types all its answers.
void AnswerMemberForm(PtySession& session) {
  ASSERT_TRUE(session.WaitForMenu());
  session.Send("2\r");
  ASSERT_TRUE(session.WaitFor(
      [](const VTermScreenModel& s) { return s.cursor_column() == 13 && s.cursor_row() == 2; }));
  session.Send(std::string(23, '\r'));
}

TEST(Faults, ADirectoryNamedLikeTheFileStopsWithReport005) {
  PtySession session;
  ASSERT_EQ(mkdir((session.directory() + "/ZOQ-MEM.APP").c_str(), 0755), 0);
  AnswerMemberForm(session);
  EXPECT_EQ(session.WaitForExit(), 5);
  EXPECT_EQ(session.screen().RowText(20).substr(0, 21), "Runtime error 005 at ");
  EXPECT_EQ(session.screen().RowText(20).substr(30, 2), ". ");
  EXPECT_EQ(FilesIn(session.directory()), std::vector<std::string>{"ZOQ-MEM.APP"});
}

TEST(Faults, AFileSizeLimitStopsWithReport101AndKeepsTheEarlierFile) {
  const std::string dir = MakeTemporaryDirectory();
  std::ofstream(dir + "/ZOQ-MEM.APP") << "earlier";
  SessionOptions options;
  options.directory = dir;
  options.file_size_limit = 500;
  {
    PtySession session(options);
    AnswerMemberForm(session);
    EXPECT_EQ(session.WaitForExit(), 101);
    EXPECT_NE(session.screen().RowText(20).find("Runtime error 101 at "), std::string::npos);
  }
  EXPECT_EQ(ReadFile(dir + "/ZOQ-MEM.APP"), "earlier");
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"ZOQ-MEM.APP"});
  RemoveDirectory(dir);
}

struct LimitedKind {
  std::string file;
  int downs, answers;
  std::string stem;
  // Of the file with empty answers: read when the test runs, so that a kind whose fixtures
  // are still to be made can be listed.
  long size() const {
    return static_cast<long>(ReadFile(FixturePath(stem + "_empty.app")).size());
  }
};

class UnderLimits : public ::testing::TestWithParam<LimitedKind> {};

// Every kind on the binary under a file-size limit at a few sizes and with no free handle;
// every size of every kind is tried on the whole program in the unit tests.
TEST_P(UnderLimits, TheEarlierFileIsKept) {
  const LimitedKind& kind = GetParam();
  struct Limit {
    std::optional<long> file_size, open_files;
    int status;
  } limits[] = {{0, {}, 101}, {kind.size() / 2, {}, 101}, {kind.size() - 1, {}, 101}, {{}, 3, 4}};
  for (const Limit& limit : limits) {
    const std::string dir = MakeTemporaryDirectory();
    std::ofstream(dir + "/" + kind.file) << "earlier";
    SessionOptions options;
    options.directory = dir;
    options.file_size_limit = limit.file_size;
    // With no free handle left, LeakSanitizer could not read /proc at the end of a
    // sanitized build and would turn the status into its own.
    if (limit.open_files) options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    {
      PtySession session(options);
      ASSERT_TRUE(session.WaitForMenu());
      // Set once the program runs: the loader itself needs a free handle to start it.
      if (limit.open_files) session.SetLimit(RLIMIT_NOFILE, *limit.open_files);
      for (int i = 0; i < kind.downs; ++i) session.Send("2");
      session.Send("\r" + std::string(static_cast<std::size_t>(kind.answers), '\r'));
      EXPECT_EQ(session.WaitForExit(), limit.status);
    }
    EXPECT_EQ(ReadFile(dir + "/" + kind.file), "earlier");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{kind.file});
    RemoveDirectory(dir);
  }
}

std::vector<LimitedKind> LimitedKinds() {
  std::vector<LimitedKind> kinds;
  for (ApplicationKind kind : AllKinds()) {
    kinds.push_back({ApplicationFileName(FormOf(kind)), MenuRowOf(kind) - kFirstMenuRow,
                     AnswerCountOf(kind), FixtureStem(kind)});
  }
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnderLimits, ::testing::ValuesIn(LimitedKinds()),
                         [](const ::testing::TestParamInfo<LimitedKind>& p) {
                           std::string name = p.param.file;  // ZOQ-XXXX.APP
                           return name.substr(4, name.find('.') - 4);
                         });

TEST(Faults, AReadOnlyFileSystemIsWriteProtected150) {
  // A read-only mount of its own, in a user and mount namespace of its own.
  if (std::system("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespaces here";
  const std::string dir = MakeTemporaryDirectory();
  SessionOptions options;
  options.command = {"/usr/bin/unshare",
                     "-rm",
                     "/bin/sh",
                     "-c",
                     "mount -t tmpfs -o ro none \"$0\" && cd \"$0\" && exec \"$1\"",
                     dir,
                     ProgramPath()};
  {
    PtySession session(options);
    AnswerMemberForm(session);
    EXPECT_EQ(session.WaitForExit(), 150);
    EXPECT_NE(session.screen().RowText(20).find("Runtime error 150 at "), std::string::npos);
  }
  RemoveDirectory(dir);
}

TEST(Faults, CtrlCOrAHangUpWhileAnsweringWritesNoFile) {
  for (bool hang_up : {false, true}) {
    const std::string dir = MakeTemporaryDirectory();
    std::ofstream(dir + "/ZOQ-MEM.APP") << "earlier";
    SessionOptions options;
    options.directory = dir;
    {
      PtySession session(options);
      ASSERT_TRUE(session.WaitForMenu());
      session.Send("2\r");
      ASSERT_TRUE(session.WaitFor([](const VTermScreenModel& s) { return s.cursor_row() == 2; }));
      session.Send(std::string(10, '\r') + "half");
      ASSERT_TRUE(session.WaitFor([](const VTermScreenModel& s) {
        return s.RowText(9).find("half") != std::string::npos;
      }));
      if (hang_up) {
        session.CloseTerminal();
        auto start = std::chrono::steady_clock::now();
        while (session.Running() && std::chrono::steady_clock::now() - start < 2s) {
          std::this_thread::sleep_for(5ms);
        }
        EXPECT_FALSE(session.Running());
      } else {
        session.Send("\x03");
        EXPECT_EQ(session.WaitForExit(), 255);
        EXPECT_NE(session.screen().RowText(9).find("half^C"), std::string::npos);
      }
    }
    EXPECT_EQ(ReadFile(dir + "/ZOQ-MEM.APP"), "earlier");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"ZOQ-MEM.APP"});
    RemoveDirectory(dir);
  }
}

}  // namespace
}  // namespace zoq
