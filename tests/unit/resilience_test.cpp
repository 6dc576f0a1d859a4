// The whole program on a fake line, ended at every point where it waits and failing at every
// byte of its files: nothing lost, nothing half-written, always the same exit status.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "applications/kind.h"
#include "driver/main_loop.h"
#include "support/app_run.h"
#include "support/fake_link.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;
using K = ApplicationKind;

// What the caller sends at each wait of one application run, from the menu on.
std::vector<std::string> Script(K kind) {
  std::vector<std::string> chunks;
  for (int i = 0; i < static_cast<int>(kind); ++i) chunks.push_back("\x1B[B");
  chunks.push_back("\r");
  for (int k = 1; k <= AnswerCountOf(kind); ++k) chunks.push_back("a" + std::to_string(k) + "\r");
  chunks.push_back("\r");  // first prompt
  chunks.push_back("\r");  // second prompt
  return chunks;
}

struct ProgramRun {
  int status;
  std::string sent;
};

ProgramRun RunProgramOn(const std::vector<std::string>& chunks, std::size_t count,
                        std::optional<LinkEvent> then, const std::string& extra = "") {
  // The caller starts typing once the title is drawn; a hang-up during the title is tested
  // on its own.
  const auto after_title = std::chrono::milliseconds(2000);
  FakeLink link;
  for (std::size_t i = 0; i < count; ++i)
    link.Type(chunks[i], i == 0 ? after_title : FakeLink::Ms(0));
  if (!extra.empty()) link.Type(extra, count == 0 ? after_title : FakeLink::Ms(0));
  if (then) link.Event(*then, count == 0 && extra.empty() ? after_title : FakeLink::Ms(0));
  int status = RunProgram(link, {.profile = OutputProfile::kUtf8});
  return {status, link.output()};
}

class Resilience : public ::testing::TestWithParam<K> {
 protected:
  ScratchDirectory scratch_;
};

// Hang-up, SIGTERM and Ctrl-C at the menu, at every answer and at both prompts.
TEST_P(Resilience, AnEndAtEveryWaitKeepsTheEarlierFileUnlessTheLastAnswerWasGiven) {
  const K kind = GetParam();
  const std::string name = ApplicationFileName(FormOf(kind));
  const std::vector<std::string> chunks = Script(kind);
  const std::size_t answered = chunks.size() - 2;  // the file is written after this many
  const std::string expected = ReadFile(FixturePath(FixtureStem(kind) + "_numbered.app"));
  struct Ending {
    const char* name;
    std::optional<LinkEvent> event;
    std::string keys;
  } endings[] = {{"hang-up", LinkEvent::kHangUp, ""},
                 {"sigterm", LinkEvent::kTerminate, ""},
                 {"ctrl-c", std::nullopt, "\x03"}};
  for (const Ending& ending : endings) {
    for (std::size_t given = 0; given <= chunks.size(); ++given) {
      std::ofstream(name, std::ios::binary) << "earlier";
      ProgramRun run = RunProgramOn(chunks, given, ending.event, ending.keys);
      const std::string where = std::string(ending.name) + " after " + std::to_string(given);
      EXPECT_EQ(run.status, 255) << where;
      if (!ending.event) {
        EXPECT_NE(run.sent.find("^C"), std::string::npos) << where;
      }
      EXPECT_EQ(ReadFile(name), given >= answered ? expected : "earlier") << where;
      EXPECT_EQ(scratch_.Files(), std::vector<std::string>{name}) << where;
    }
  }
}

// A file-size limit of every size from 0 to one byte short of the file: report 101, exit
// status 101, the earlier file byte for byte as it was, no temporary file left.
TEST_P(Resilience, ADiskFullAtEveryByteCostsNothing) {
  const K kind = GetParam();
  const std::string name = ApplicationFileName(FormOf(kind));
  const std::vector<std::string> chunks = Script(kind);
  const std::string file = ReadFile(FixturePath(FixtureStem(kind) + "_numbered.app"));
  const std::size_t size = file.size();
  const std::string earlier = "an earlier application\r\n";
  for (std::size_t limit = 0; limit <= size; ++limit) {
    std::ofstream(name, std::ios::binary) << earlier;
    // The report names the step (3, writing) and the file's line that the limit cut.
    char report[64];
    std::snprintf(report, sizeof report, "Runtime error 101 at 0003:%04X.",
                  static_cast<unsigned>(
                      std::count(file.begin(), file.begin() + static_cast<long>(limit), '\n') + 1));
    pid_t child = fork();
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit rl{limit, limit};
      setrlimit(RLIMIT_FSIZE, &rl);
      ProgramRun run = RunProgramOn(chunks, chunks.size() - 2, LinkEvent::kHangUp);
      bool reported = run.sent.find(report) != std::string::npos;
      _exit(run.status == 101 && !reported ? 77 : run.status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << limit;
    if (limit < size) {
      ASSERT_EQ(WEXITSTATUS(status), 101) << "limit " << limit;
      ASSERT_EQ(ReadFile(name), earlier) << "limit " << limit;
    } else {
      ASSERT_EQ(WEXITSTATUS(status), 255) << "the whole file fits; the line then hangs up";
      ASSERT_EQ(ReadFile(name).size(), size);
    }
    ASSERT_EQ(scratch_.Files(), std::vector<std::string>{name}) << "limit " << limit;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Resilience,
                         ::testing::ValuesIn(AllKinds()),
                         [](const ::testing::TestParamInfo<K>& p) { return FixtureStem(p.param); });

TEST(TitleResilience, TheAnimationCanBeCutAtEveryPause) {
  ScratchDirectory scratch;
  for (int pauses = 0; pauses <= 33; ++pauses) {
    FakeLink link;
    link.Event(LinkEvent::kHangUp, std::chrono::milliseconds(50 * pauses + 10));
    EXPECT_EQ(RunProgram(link, {.profile = OutputProfile::kCp437}), 255) << pauses;
  }
  EXPECT_TRUE(scratch.Files().empty());
}

}  // namespace
}  // namespace zoq
