// The sysop's decision reaches the caller it is on, and only him: a door's caller whose drop
// file names the handle he filed under is shown it once, before the title, on a screen of its
// own, at his next call; nobody else ever is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/app_run.h"
#include "support/pty_session.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;

std::string InboxTool() {
  return std::filesystem::path(ProgramPath()).parent_path().string() + "/zoq-inbox";
}

// What a command printed, and its status.
std::pair<int, std::string> Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, ""};
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A door32.sys of a local line for the caller `handle`.
std::string DropFile(const std::string& dir, const std::string& handle) {
  return Write(dir + "/" + handle + ".sys", "0\r\n0\r\n38400\r\nHollow of Ember\r\n17\r\nA Caller\r\n" +
                                                handle + "\r\n20\r\n42\r\n1\r\n1\r\n");
}

// The fixture with the application's day, as the screen gives it, where it says YYYY-MM-DD.
ScreenFixture DecisionFixture(const std::string& name, const std::string& application) {
  ScreenFixture fixture = LoadFixture(name);
  struct stat st {};
  stat(application.c_str(), &st);
  struct tm local {};
  localtime_r(&st.st_mtim.tv_sec, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  std::u32string& row = fixture.glyphs[8];
  const std::u32string placeholder = U"YYYY-MM-DD";
  row.replace(row.find(placeholder), placeholder.size(), std::u32string(day, day + 10));
  return fixture;
}

class Decisions : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_ = MakeTemporaryDirectory();
    inbox_ = dir_ + "/inbox";
    std::filesystem::create_directory(inbox_);
  }
  void TearDown() override { RemoveDirectory(dir_); }

  SessionOptions Door(const std::string& handle, std::vector<std::string> more = {}) const {
    SessionOptions options;
    options.locale = GetParam();
    options.directory = dir_;
    options.arguments = {"--inbox", inbox_};
    if (!handle.empty()) {
      options.arguments.push_back("--dropfile");
      options.arguments.push_back(DropFile(dir_, handle));
    }
    options.arguments.insert(options.arguments.end(), more.begin(), more.end());
    return options;
  }

  // A member application, typed handle `typed`, from a door's caller or a local one.
  void Apply(const std::string& drop_handle, const std::string& typed) {
    PtySession session(Door(drop_handle));
    ASSERT_TRUE(session.WaitForMenu());
    session.Send("\x1B[B\r");
    ASSERT_TRUE(session.WaitFor(
        [](const VTermScreenModel& s) { return s.cursor_column() == 13 && s.cursor_row() == 2; }));
    session.Send(typed + "\r" + NumberedAnswers(23, 2));
    ASSERT_TRUE(session.WaitForText(20, "Press Enter"));
    session.Send("\r\r" + QuitKeys());
    EXPECT_EQ(session.WaitForExit(), 0);
  }

  // A call that goes straight to the title: no decision for him.
  void NoDecisionFor(const std::string& handle, std::vector<std::string> more = {}) {
    PtySession session(Door(handle, more));
    ASSERT_TRUE(session.WaitForMenu()) << handle;
    EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "") << handle;
    EXPECT_EQ(session.raw_output().find("Press any key to go on."), std::string::npos) << handle;
    session.Send("\x03");
    EXPECT_EQ(session.WaitForExit(), 255);
  }

  std::string dir_, inbox_;
};

TEST_P(Decisions, TheCallerTheBbsVouchesForSeesHisDecisionOnceAndNobodyElseEver) {
  // DRX files through the BBS (his drop file's handle, whatever he types); "Zap" types his
  // handle at a local run, and a drop file's "Zap" is not him.
  Apply("DRX", "Whoever");
  Apply("", "Zap");
  ASSERT_TRUE(std::filesystem::exists(inbox_ + "/DRX_MEM.APP"));
  ASSERT_TRUE(std::filesystem::exists(inbox_ + "/Zap_MEM.APP"));
  const std::string tool = InboxTool() + " --inbox " + inbox_;
  auto [accepted, said] =
      Shell(tool + " accept DRX_MEM.APP --note \"Welcome aboard. Your first release is due at the "
                 "end of the month; ask Nova for the group's rules.\"");
  ASSERT_EQ(accepted, 0) << said;
  ASSERT_EQ(Shell(tool + " reject Zap_MEM.APP").first, 0);
  // What else may lie there (a sysop's hand, a half-made copy) is passed over.
  const std::string junk = "application X_MEM.APP\nhandle DRX\nkind MEM\ndecision accepted\n"
                           "by drax\nat 1\nnote \n";
  Write(inbox_ + "/.decisions/5..decision", junk);
  Write(inbox_ + "/.decisions/5..vouched", "DRX\n");
  Write(inbox_ + "/.decisions/1.2.3.decision", "decision maybe\n");
  Write(inbox_ + "/.decisions/1.2.3.vouched", "DRX\n");

  {
    PtySession session(Door("DRX"));
    ASSERT_TRUE(session.WaitForText(21, "Press any key to go on."));
    EXPECT_EQ(CompareWithFixture(session.screen(),
                                 DecisionFixture("decision_accepted.screen", inbox_ + "/DRX_MEM.APP")),
              "");
    session.Send("x");
    ASSERT_TRUE(session.WaitForMenu());
    EXPECT_EQ(CompareWithFixture(session.screen(), LoadFixture("menu.screen")), "");
    session.Send("\x03");
    EXPECT_EQ(session.WaitForExit(), 255);
  }
  NoDecisionFor("DRX");  // once
  NoDecisionFor("Zap");  // a typed handle is anyone's
  NoDecisionFor("Nova");
  NoDecisionFor("");

  // Decided again: told anew, but not where the sysop turned the screen off.
  ASSERT_EQ(Shell(tool + " reject DRX_MEM.APP").first, 0);
  NoDecisionFor("DRX", {"--no-decisions"});
  {
    PtySession session(Door("DRX"));
    ASSERT_TRUE(session.WaitForText(21, "Press any key to go on."));
    EXPECT_EQ(CompareWithFixture(session.screen(),
                                 DecisionFixture("decision_rejected.screen", inbox_ + "/DRX_MEM.APP")),
              "");
    session.Send("\x1B[B");  // an arrow is one key
    ASSERT_TRUE(session.WaitForMenu());
    session.Send("\x03");
    EXPECT_EQ(session.WaitForExit(), 255);
  }
  NoDecisionFor("DRX");
}

INSTANTIATE_TEST_SUITE_P(Profiles, Decisions, ::testing::Values("C.UTF-8", "C"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param) == "C" ? "Cp437" : "Utf8";
                         });

}  // namespace
}  // namespace zoq
