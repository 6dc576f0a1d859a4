#include "applications/application_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "applications/member.h"
#include "console/program_end.h"
#include "support/app_run.h"
#include "support/vterm_screen.h"

namespace zoq {
namespace {

using namespace zoq::testing;
using K = ApplicationKind;

TEST(ApplicationFile, HeaderAndTrailerHaveTheirLengthsForEveryKind) {
  struct Case {
    K kind;
    std::size_t header, trailer;
    const char* name;
  } cases[] = {{K::Artist, 181, 274, "ZOQ-ANSI.APP"},
               {K::Member, 181, 270, "ZOQ-MEM.APP"},
               {K::Courier, 181, 273, "ZOQ-COUR.APP"},
               {K::DistroSite, 183, 277, "ZOQ-DIST.APP"}};
  for (const Case& c : cases) {
    ApplicationFile header = OpenApplicationFile(c.kind);
    WriteApplicationHeader(header, c.kind);
    EXPECT_EQ(header.bytes.size(), c.header) << c.name;
    ApplicationFile trailer = OpenApplicationFile(c.kind);
    WriteApplicationTrailer(trailer, c.kind);
    EXPECT_EQ(trailer.bytes.size(), c.trailer) << c.name;
    EXPECT_EQ(ApplicationFileName(c.kind), c.name);
    EXPECT_NE(trailer.bytes.find(".APP \x10 DRX_"), std::string::npos) << "the arrow is one byte";
    EXPECT_EQ(trailer.bytes.find('\x1A'), std::string::npos);
  }
}

TEST(ApplicationFile, TheSeparatorLineHasItsDashesWhereTheyBelong) {
  const std::string line = SeparatorLine();
  ASSERT_EQ(line.size(), 79u);
  EXPECT_EQ(line[1], '\xFA');
  EXPECT_EQ(line[78], '\xFA');
  std::string dashes;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\xC4') dashes += std::to_string(i + 1) + " ";
  }
  EXPECT_EQ(dashes, "7 8 14 15 16 26 41 42 43 44 45 46 47 48 55 56 65 66 67 74 ");
}

TEST(ApplicationFile, TheBoardNumberHasItsTwoForms) {
  EXPECT_EQ(BoardPhoneNumberFileForm(),
            "[303]555\xF9"
            "0142");
  EXPECT_EQ(BoardPhoneNumberNoteForm(),
            "303\xFA"
            "555\xFA"
            "0142");
}

TEST(ApplicationFile, ErrorNumbersForTheHostsErrors) {
  struct Case {
    int error, number;
  } cases[] = {{ENOENT, 3},   {ENOTDIR, 3},     {EMFILE, 4},       {ENFILE, 4},     {EACCES, 5},
               {EPERM, 5},    {EISDIR, 5},      {EEXIST, 5},       {ELOOP, 5},      {ENOSPC, 101},
               {EDQUOT, 101}, {EFBIG, 101},     {EROFS, 150},      {EIO, 152},      {ENXIO, 152},
               {ENODEV, 152}, {ENOMEDIUM, 152}, {ENAMETOOLONG, 2}, {EOVERFLOW, 162}};
  for (const Case& c : cases) EXPECT_EQ(FileErrorNumber(c.error), c.number) << c.error;
}

ApplicationFile MemberFile(const std::string& marker) {
  ApplicationFile file = OpenApplicationFile(K::Member);
  WriteApplicationHeader(file, K::Member);
  WriteApplicationLine(file, marker);
  WriteApplicationTrailer(file, K::Member);
  return file;
}

int CloseFailure(ApplicationFile file) {
  try {
    CloseApplicationFile(file);
  } catch (const RunTimeError& error) {
    return error.number;
  }
  return 0;
}

void WriteEarlier(const std::string& name, const std::string& content) {
  std::ofstream(name, std::ios::binary) << content;
}

TEST(CloseApplicationFile, ADirectoryInTheWayIsAccessDenied) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir("ZOQ-MEM.APP", 0755), 0);
  EXPECT_EQ(CloseFailure(MemberFile("x")), 5);
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{"ZOQ-MEM.APP"});
  EXPECT_TRUE(std::filesystem::is_directory("ZOQ-MEM.APP"));
}

TEST(CloseApplicationFile, AReadOnlyEarlierFileIsAccessDeniedAndStaysAsItWas) {
  ScratchDirectory scratch;
  WriteEarlier("ZOQ-MEM.APP", "earlier");
  ASSERT_EQ(chmod("ZOQ-MEM.APP", 0444), 0);
  EXPECT_EQ(CloseFailure(MemberFile("x")), 5);
  EXPECT_EQ(ReadFile("ZOQ-MEM.APP"), "earlier");
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{"ZOQ-MEM.APP"});
}

TEST(CloseApplicationFile, ReplacesAnEarlierFileAndKeepsItsMode) {
  ScratchDirectory scratch;
  WriteEarlier("ZOQ-MEM.APP", "earlier");
  ASSERT_EQ(chmod("ZOQ-MEM.APP", 0640), 0);
  ApplicationFile file = MemberFile("new");
  EXPECT_EQ(CloseFailure(file), 0);
  EXPECT_EQ(ReadFile("ZOQ-MEM.APP"), file.bytes);
  struct stat st {};
  ASSERT_EQ(stat("ZOQ-MEM.APP", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{"ZOQ-MEM.APP"});
}

TEST(CloseApplicationFile, ALinkUnderTheNameIsReplacedNotFollowed) {
  ScratchDirectory scratch;
  WriteEarlier("target", "untouched");
  ASSERT_EQ(symlink("target", "ZOQ-MEM.APP"), 0);
  EXPECT_EQ(CloseFailure(MemberFile("x")), 0);
  EXPECT_EQ(ReadFile("target"), "untouched");
  EXPECT_FALSE(std::filesystem::is_symlink("ZOQ-MEM.APP"));
}

TEST(CloseApplicationFile, AVanishedDirectoryIsPathNotFound) {
  ScratchDirectory scratch;
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  std::filesystem::remove(std::filesystem::current_path());
  EXPECT_EQ(CloseFailure(MemberFile("x")), 3);
  std::filesystem::current_path(scratch.path());
}

// Runs a close in a child process under a resource limit; gives its error number.
int CloseUnderLimit(int resource, rlim_t value) {
  pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{value, value};
    setrlimit(resource, &limit);
    _exit(CloseFailure(MemberFile("limited")));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CloseApplicationFile, ADiskFullAtAnyByteKeepsTheEarlierFileAndLeavesNoTemporary) {
  ScratchDirectory scratch;
  const std::size_t size = MemberFile("limited").bytes.size();
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, size / 2, size - 1}) {
    WriteEarlier("ZOQ-MEM.APP", "earlier");
    EXPECT_EQ(CloseUnderLimit(RLIMIT_FSIZE, limit), 101) << limit;
    EXPECT_EQ(ReadFile("ZOQ-MEM.APP"), "earlier") << limit;
    EXPECT_EQ(scratch.Files(), std::vector<std::string>{"ZOQ-MEM.APP"}) << limit;
  }
  EXPECT_EQ(CloseUnderLimit(RLIMIT_FSIZE, size), 0);
  EXPECT_EQ(ReadFile("ZOQ-MEM.APP"), MemberFile("limited").bytes);
}

TEST(CloseApplicationFile, NoFreeHandleIsError4) {
  ScratchDirectory scratch;
  EXPECT_EQ(CloseUnderLimit(RLIMIT_NOFILE, 3), 4);
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zoq
