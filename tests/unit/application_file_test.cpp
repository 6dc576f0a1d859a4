// The application file's bytes, worked out without a disk, and the one way files reach it.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "applications/file_bytes.h"
#include "applications/file_store.h"
#include "console/program_end.h"
#include "support/app_run.h"
#include "support/vterm_screen.h"

// The flush to disk as the program's own code calls it, failing on demand: a flush that is
// skipped or whose failure is ignored fails a test, though a disk that works hides both.
std::atomic<int> g_fsync_error{0};
std::atomic<bool> g_killed_at_flush{false};  // a file's flush is a kill -9 instead
// And which flushes were of a directory that holds g_flushed_name: its new name made durable.
std::string g_flushed_name;
std::atomic<int> g_directory_flushes_with_name{0};
// Defined in the test program itself, this takes the place of the C library's fsync for the code
// linked with it. The order matters: a demanded failure returns before anything is counted or
// killed. The real flush goes through syscall, since calling fsync here would recurse.
extern "C" int fsync(int fd) {
  if (const int error = g_fsync_error.load()) {
    errno = error;
    return -1;
  }
  struct stat st {};
  // The name must already stand in the directory when the flush comes, so a flush made before the
  // file is linked does not count. With AT_SYMLINK_NOFOLLOW a link counts by its own name,
  // wherever it points.
  if (!g_flushed_name.empty() && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
      faccessat(fd, g_flushed_name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
    ++g_directory_flushes_with_name;
  }
  // A descriptor that cannot be examined gets mode 0 and so counts as something other than a
  // directory.
  if (fstat(fd, &st) != 0) st.st_mode = 0;
  if (g_killed_at_flush && !S_ISDIR(st.st_mode)) raise(SIGKILL);
  return static_cast<int>(syscall(SYS_fsync, fd));
}

// linkat as the program calls it, counted; openat refusing unnamed files on demand, as vfat,
// CIFS, NFS or an older overlayfs do.
std::atomic<int> g_links{0};
extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  ++g_links;
  return static_cast<int>(syscall(SYS_linkat, from_dir, from, to_dir, to, flags));
}
std::atomic<bool> g_no_unnamed_files{false};
extern "C" int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  // O_TMPFILE contains the bit of O_DIRECTORY, so the whole mask is compared; testing for any
  // common bit would also refuse the plain opening of a directory.
  if (g_no_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, dir, path, flags, mode));
}

namespace zoq {
namespace {

using namespace zoq::testing;
using K = ApplicationKind;

// CreateNewFile in the directory at `path`, as the inbox's writer calls it on its handle.
std::string CreateNewFileIn(const std::string& path, const std::string& name,
                            std::string_view bytes) {
  const int directory = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) throw RunTimeError{4, 0, 0};  // as the program reports no free handle
  try {
    std::string made = CreateNewFile(directory, name, bytes, 0640);
    close(directory);
    return made;
  } catch (...) {
    close(directory);
    throw;
  }
}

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
    const ApplicationForm& form = FormOf(c.kind);
    EXPECT_EQ(ApplicationHeader(form).size(), c.header) << c.name;
    const std::string trailer = ApplicationTrailer(form, kBoardPhoneNumber);
    EXPECT_EQ(trailer.size(), c.trailer) << c.name;
    EXPECT_EQ(ApplicationFileName(form), c.name);
    EXPECT_NE(trailer.find(".APP \x10 DRX_"), std::string::npos) << "the arrow is one byte";
    // 0x1A is the DOS end-of-file mark, at which a program reading the file as text may stop.
    EXPECT_EQ(trailer.find('\x1A'), std::string::npos);
  }
}

// Any kind's: its header opens its files, its trailer ends them.
TEST(ApplicationFile, EveryKindsFilesOpenWithItsHeaderAndEndWithItsTrailer) {
  for (const KindEntry& entry : kApplicationKinds) {
    const std::string stem(entry.form->name);
    const std::string header = ApplicationHeader(*entry.form);
    const std::string trailer = ApplicationTrailer(*entry.form, kBoardPhoneNumber);
    for (const char* answers : {"_numbered.app", "_empty.app"}) {
      const std::string file = ReadFile(FixturePath(stem + answers));
      EXPECT_TRUE(file.starts_with(header)) << stem << answers;
      EXPECT_TRUE(file.ends_with(trailer)) << stem << answers;
    }
  }
}

// Without a disk: the bytes for numbered and for empty answers, kind by kind.
TEST(ApplicationFile, TheBytesOfEveryKindFromItsAnswersAlone) {
  for (const KindEntry& entry : kApplicationKinds) {
    const K kind = entry.kind;
    const ApplicationForm& form = *entry.form;
    std::vector<Answer> numbered, empty(AnswerCount(form));
    // Each answer carries its own number, "a1", "a2" and so on, so a swapped, lost or repeated
    // answer shows as a difference from the fixture.
    for (std::size_t k = 1; k <= AnswerCount(form); ++k)
      numbered.push_back("a" + std::to_string(k));
    EXPECT_EQ(ApplicationFileBytes(form, numbered, kBoardPhoneNumber),
              ReadFile(FixturePath(FixtureStem(kind) + "_numbered.app")))
        << FixtureStem(kind);
    EXPECT_EQ(ApplicationFileBytes(form, empty, kBoardPhoneNumber),
              ReadFile(FixturePath(FixtureStem(kind) + "_empty.app")))
        << FixtureStem(kind);
  }
}

TEST(ApplicationFile, TheBoardNumberStandsInTheTrailerAsGiven) {
  const BoardPhoneNumber other{"1", "22", "ABCD"};
  const std::string trailer = ApplicationTrailer(FormOf(K::Member), other);
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
  // "ABCD" would become part of \xF9.
  EXPECT_NE(trailer.find("Hollow of Ember [1]22\xF9"
                         "ABCD from\r\n"),
            std::string::npos);
  // The usual number has 3 + 3 + 4 = 10 characters, this one 1 + 2 + 4 = 7, so the trailer is 3
  // bytes shorter than the 270 expected for this kind above.
  EXPECT_EQ(trailer.size(), 270u - 3u);
}

TEST(ApplicationFile, TheSeparatorLineHasItsDashesWhereTheyBelong) {
  const std::string line = SeparatorLine();
  ASSERT_EQ(line.size(), 79u);
  EXPECT_EQ(line[1], '\xFA');
  EXPECT_EQ(line[78], '\xFA');
  std::string dashes;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Positions are collected as columns counted from 1, while the index counts from 0: line[6] is
    // column 7. Joined in one string, a mismatch prints the whole pattern at once.
    if (line[i] == '\xC4') dashes += std::to_string(i + 1) + " ";
  }
  EXPECT_EQ(dashes, "7 8 14 15 16 26 41 42 43 44 45 46 47 48 55 56 65 66 67 74 ");
}

TEST(ApplicationFile, TheBoardNumberHasItsTwoForms) {
  EXPECT_EQ(FileForm(kBoardPhoneNumber),
            "[303]555\xF9"
            "0142");
  EXPECT_EQ(NoteForm(kBoardPhoneNumber),
            "303\xFA"
            "555\xFA"
            "0142");
}

// Several host errors share one number. EFBIG gives 101 just as ENOSPC does, which lets the tests
// below use a file size limit in place of a full disk.
TEST(ApplicationFile, ErrorNumbersForTheHostsErrors) {
  struct Case {
    int error, number;
  } cases[] = {{ENOENT, 3},   {ENOTDIR, 3},     {EMFILE, 4},       {ENFILE, 4},     {EACCES, 5},
               {EPERM, 5},    {EISDIR, 5},      {EEXIST, 5},       {ELOOP, 5},      {ENOSPC, 101},
               {EDQUOT, 101}, {EFBIG, 101},     {EROFS, 150},      {EIO, 152},      {ENXIO, 152},
               {ENODEV, 152}, {ENOMEDIUM, 152}, {ENAMETOOLONG, 2}, {EOVERFLOW, 162}};
  for (const Case& c : cases) EXPECT_EQ(FileErrorNumber(c.error), c.number) << c.error;
}

// The marker is the one part that varies, so a test can tell which write a file came from.
std::string MemberFile(const std::string& marker) {
  return ApplicationHeader(FormOf(K::Member)) + marker + "\r\n" +
         ApplicationTrailer(FormOf(K::Member), kBoardPhoneNumber);
}

// Gives 0 when the write returns normally. Only RunTimeError is turned into a number; another
// exception passes through. Children also use the result as their exit status, which keeps 8 bits:
// the largest number in the table above, 162, fits.
int Failure(const std::function<void()>& write) {
  try {
    write();
  } catch (const RunTimeError& error) {
    return error.number;
  }
  return 0;
}

// The name is relative, so a test must have its ScratchDirectory in place before calling this.
int CloseFailure(const std::string& bytes) {
  return Failure([&] { ReplaceFile("ZOQ-MEM.APP", bytes); });
}

void WriteEarlier(const std::string& name, const std::string& content) {
  // The stream is a temporary, closed at the end of the statement, so the content is in the file
  // before the caller goes on.
  std::ofstream(name, std::ios::binary) << content;
}

TEST(ReplaceFile, ADirectoryInTheWayIsAccessDenied) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir("ZOQ-MEM.APP", 0755), 0);
  EXPECT_EQ(CloseFailure(MemberFile("x")), 5);
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{"ZOQ-MEM.APP"});
  EXPECT_TRUE(std::filesystem::is_directory("ZOQ-MEM.APP"));
}

TEST(ReplaceFile, AReadOnlyEarlierFileIsAccessDeniedAndStaysAsItWas) {
  ScratchDirectory scratch;
  WriteEarlier("ZOQ-MEM.APP", "earlier");
  ASSERT_EQ(chmod("ZOQ-MEM.APP", 0444), 0);
  EXPECT_EQ(CloseFailure(MemberFile("x")), 5);
  EXPECT_EQ(ReadFile("ZOQ-MEM.APP"), "earlier");
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{"ZOQ-MEM.APP"});
}

TEST(ReplaceFile, ReplacesAnEarlierFileAndKeepsItsMode) {
  ScratchDirectory scratch;
  WriteEarlier("ZOQ-MEM.APP", "earlier");
  // Under a common umask of 022 a file created with 0666 would end up as 0644, so 0640 afterwards
  // shows that the mode was carried over from the earlier file.
  ASSERT_EQ(chmod("ZOQ-MEM.APP", 0640), 0);
  const std::string file = MemberFile("new");
  EXPECT_EQ(CloseFailure(file), 0);
  EXPECT_EQ(ReadFile("ZOQ-MEM.APP"), file);
  struct stat st {};
  ASSERT_EQ(stat("ZOQ-MEM.APP", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{"ZOQ-MEM.APP"});
}

TEST(ReplaceFile, ALinkUnderTheNameIsReplacedNotFollowed) {
  ScratchDirectory scratch;
  WriteEarlier("target", "untouched");
  ASSERT_EQ(symlink("target", "ZOQ-MEM.APP"), 0);
  EXPECT_EQ(CloseFailure(MemberFile("x")), 0);
  // Writing through the link would have changed the target; the link itself has to give way to a
  // regular file.
  EXPECT_EQ(ReadFile("target"), "untouched");
  EXPECT_FALSE(std::filesystem::is_symlink("ZOQ-MEM.APP"));
}

TEST(ReplaceFile, AVanishedDirectoryIsPathNotFound) {
  ScratchDirectory scratch;
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  // The full path is needed because rmdir refuses ".". The process stays in the removed directory,
  // where nothing can be created any more.
  std::filesystem::remove(std::filesystem::current_path());
  EXPECT_EQ(CloseFailure(MemberFile("x")), 3);
  // Leaves the removed directory again, since relative names and current_path() would go on
  // failing there.
  std::filesystem::current_path(scratch.path());
}

// Runs a close in a child process under a resource limit; gives its error number.
int CloseUnderLimit(int resource, rlim_t value) {
  // The limits are set in a child because they hold for the whole process, and an ordinary process
  // cannot raise a lowered hard limit again.
  pid_t child = fork();
  if (child == 0) {
    // SIGXFSZ would by default kill the child at the limit; ignored, it lets the write fail with
    // EFBIG, which becomes 101.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{value, value};
    setrlimit(resource, &limit);
    // _exit skips the exit handlers and output buffers the child inherited from the test run, so
    // nothing is printed or cleaned up twice.
    _exit(CloseFailure(MemberFile("limited")));
  }
  int status = 0;
  waitpid(child, &status, 0);
  // -1 stands for a child that did not exit by itself; an exit status, 0 to 255, cannot be
  // mistaken for it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReplaceFile, ADiskFullAtAnyByteKeepsTheEarlierFileAndLeavesNoTemporary) {
  ScratchDirectory scratch;
  const std::size_t size = MemberFile("limited").size();
  // The limits stop the write at the first byte, after one byte, halfway and one byte short of the
  // end. A write that crosses the limit first returns a short count, and the error comes with the
  // next one, so both must be handled.
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, size / 2, size - 1}) {
    WriteEarlier("ZOQ-MEM.APP", "earlier");
    EXPECT_EQ(CloseUnderLimit(RLIMIT_FSIZE, limit), 101) << limit;
    EXPECT_EQ(ReadFile("ZOQ-MEM.APP"), "earlier") << limit;
    EXPECT_EQ(scratch.Files(), std::vector<std::string>{"ZOQ-MEM.APP"}) << limit;
  }
  // With room for exactly the whole file the same call succeeds, so the failures above come from
  // the limit alone.
  EXPECT_EQ(CloseUnderLimit(RLIMIT_FSIZE, size), 0);
  EXPECT_EQ(ReadFile("ZOQ-MEM.APP"), MemberFile("limited"));
}

TEST(ReplaceFile, NoFreeHandleIsError4) {
  ScratchDirectory scratch;
  // A limit of 3 allows descriptors 0, 1 and 2 only, which standard input, output and error
  // normally occupy, so the next open fails with EMFILE.
  EXPECT_EQ(CloseUnderLimit(RLIMIT_NOFILE, 3), 4);
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{});
}

TEST(CreateNewFile, TakesTheFirstFreeNameAndNeverReplacesAnything) {
  ScratchDirectory scratch;
  WriteEarlier("DRX_MEM-2.APP", "someone else's");
  const int directory = open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  EXPECT_EQ(CreateNewFile(directory, "DRX_MEM.APP", "one", 0640), "DRX_MEM.APP");
  EXPECT_EQ(CreateNewFile(directory, "DRX_MEM.APP", "two", 0640), "DRX_MEM-3.APP");
  ASSERT_EQ(symlink("nowhere", "DRX_MEM-4.APP"), 0);
  EXPECT_EQ(CreateNewFile(directory, "DRX_MEM.APP", "three", 0640), "DRX_MEM-5.APP");
  close(directory);
  EXPECT_EQ(ReadFile("DRX_MEM.APP"), "one");
  EXPECT_EQ(ReadFile("DRX_MEM-2.APP"), "someone else's");
  EXPECT_EQ(ReadFile("DRX_MEM-3.APP"), "two");
  EXPECT_EQ(ReadFile("DRX_MEM-5.APP"), "three");
  EXPECT_FALSE(std::filesystem::exists("nowhere"));
  EXPECT_EQ(scratch.Files(),
            (std::vector<std::string>{"DRX_MEM-2.APP", "DRX_MEM-3.APP", "DRX_MEM-4.APP",
                                      "DRX_MEM-5.APP", "DRX_MEM.APP"}));
}

// Made unnamed and linked under its final name: the directory never sees another name, so a
// run killed at any moment leaves nothing there; and the file has the bits asked for.
TEST(CreateNewFile, NoOtherNameEverStandsInTheDirectory) {
  ScratchDirectory scratch;
  // Non-blocking, so the reading loop below ends once the queue is empty instead of waiting for
  // another event.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch must be in place before the first file is made. Linking a name reports IN_CREATE and
  // renaming reports IN_MOVED_TO, so a temporary name would show up either way.
  ASSERT_GE(inotify_add_watch(watch, scratch.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  const int directory = open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(CreateNewFile(directory, "DRX_MEM.APP", "one", 0640), "DRX_MEM.APP");
  EXPECT_EQ(CreateNewFile(directory, "DRX_MEM.APP", "two", 0640), "DRX_MEM-2.APP");
  close(directory);
  std::vector<std::string> named;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      named.emplace_back(event->name);
      // Events vary in length: len covers the name with its padding, so the next event begins that
      // far after the fixed part.
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(named, (std::vector<std::string>{"DRX_MEM.APP", "DRX_MEM-2.APP"}));
  struct stat st {};
  ASSERT_EQ(stat("DRX_MEM.APP", &st), 0);
  // The mask 07777 takes in the set-id and sticky bits too, which must be clear.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// An application kept in the inbox is there for good: the inbox, with its new name, is
// flushed to disk once the copy is linked; and the copy is for the group only (0640),
// however permissive the umask.
TEST(Inbox, AKeptApplicationIsDurableAndForTheGroupOnly) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir("inbox", 0755), 0);
  std::vector<Answer> answers(static_cast<std::size_t>(AnswerCountOf(K::Member)));
  // The first answer gives the file name its beginning, "DRX" leading to DRX_MEM.APP; the others
  // stay empty.
  answers[0] = "DRX";
  // With umask 0 the system removes no bits, so 0640 has to come from the mode the program asks
  // for. The old mask is put back because it belongs to the whole process.
  const mode_t umask_was = umask(0);
  // Set before the call, because the fsync above looks for this name at each flush, and cleared
  // afterwards so that later tests are not counted.
  g_flushed_name = "DRX_MEM.APP";
  g_directory_flushes_with_name = 0;
  RecordApplication(FormOf(K::Member), answers, Inbox{scratch.path() + "/inbox", ""});
  g_flushed_name.clear();
  umask(umask_was);
  EXPECT_GE(g_directory_flushes_with_name.load(), 1) << "the inbox's new name never flushed";
  struct stat st {};
  ASSERT_EQ(stat("inbox/DRX_MEM.APP", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The next free name from one reading of the directory: with a thousand applications of one
// name there, the new one costs one link, not a thousand.
TEST(CreateNewFile, AFreeNameIsFoundWithoutACallPerNameTaken) {
  ScratchDirectory scratch;
  for (int n = 1; n <= 1000; ++n) {
    // The first file has no number and the others run from -2 to -1000, so the next free name is
    // -1001. Each temporary stream leaves an empty file behind.
    std::ofstream(n == 1 ? std::string("DRX_MEM.APP") : "DRX_MEM-" + std::to_string(n) + ".APP");
  }
  const int directory = open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  g_links = 0;
  EXPECT_EQ(CreateNewFile(directory, "DRX_MEM.APP", "new", 0640), "DRX_MEM-1001.APP");
  EXPECT_EQ(g_links.load(), 1);
  close(directory);
}

// Where the file system has no unnamed files, the copy is made under a temporary name and
// linked under its final name only once whole and flushed: a run killed at any moment before
// leaves no empty or short file under a final name, and the next name is still the first.
TEST(CreateNewFile, WithoutUnnamedFilesAKilledRunLeavesNoFinalName) {
  ScratchDirectory scratch;
  const int directory = open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const pid_t child = fork();
  if (child == 0) {
    // Both flags are set after the fork and so change the child's copy only; the parent can still
    // flush without being killed.
    g_no_unnamed_files = true;
    g_killed_at_flush = true;
    CreateNewFile(directory, "DRX_MEM.APP", std::string(100000, 'x'), 0640);
    // Reached only if no file was flushed; the child then exits normally and the check for SIGKILL
    // fails.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (const std::string& name : scratch.Files()) {
    // A leftover is accepted only if its name begins with the temporary prefix; find must give
    // position 0.
    EXPECT_EQ(name.find("DRX_MEM.APP.tmp"), 0u) << name << " stands under a final name";
  }
  // The parent goes the same way without unnamed files, beside whatever the killed child left. It
  // must still get the name without a number, since a temporary one does not use up a final name.
  g_no_unnamed_files = true;
  EXPECT_EQ(CreateNewFile(directory, "DRX_MEM.APP", "whole", 0640), "DRX_MEM.APP");
  g_no_unnamed_files = false;
  EXPECT_EQ(ReadFile("DRX_MEM.APP"), "whole");
  struct stat st {};
  ASSERT_EQ(stat("DRX_MEM.APP", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  close(directory);
}

TEST(CreateNewFile, WritersAtTheSameMomentEachKeepTheirOwn) {
  ScratchDirectory scratch;
  constexpr int kWriters = 12;
  std::vector<pid_t> children;
  for (int i = 0; i < kWriters; ++i) {
    pid_t child = fork();
    if (child == 0) {
      const std::string bytes = "writer " + std::to_string(i) + std::string(4000, 'x');
      _exit(Failure([&] { CreateNewFileIn(scratch.path(), "DRX_MEM.APP", bytes); }));
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> writers;
  for (const std::string& name : scratch.Files()) {
    const std::string bytes = ReadFile(name);
    const std::string writer = bytes.substr(0, bytes.find('x'));
    EXPECT_EQ(bytes, writer + std::string(4000, 'x')) << name << " is whole";
    writers.insert(writer);
  }
  EXPECT_EQ(scratch.Files().size(), static_cast<std::size_t>(kWriters));
  EXPECT_EQ(writers.size(), static_cast<std::size_t>(kWriters));
}

// A flush that fails (the device gone under the file system) is the report, and whatever
// stood under the name before stays as it was.
TEST(ReplaceFile, AFailedFlushIsAReportAndKeepsTheEarlierFile) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDirectory&)> write;
    std::vector<std::string> files_after;
  } cases[] = {
      {"a new file",
       [](const ScratchDirectory&) { ReplaceFile("ZOQ-MEM.APP", MemberFile("x")); },
       {"ZOQ-MEM.APP"}},
      {"the inbox",
       [](const ScratchDirectory& s) { CreateNewFileIn(s.path(), "DRX_MEM.APP", MemberFile("x")); },
       {"ZOQ-MEM.APP"}},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    WriteEarlier("ZOQ-MEM.APP", "earlier");
    g_fsync_error = EIO;
    int number = 0, segment = 0;
    try {
      c.write(scratch);
    } catch (const RunTimeError& error) {
      number = error.number;
      segment = error.segment;
    }
    g_fsync_error = 0;
    EXPECT_EQ(number, 152) << c.name;
    EXPECT_EQ(segment, file_operation::kFlush) << c.name;
    EXPECT_EQ(ReadFile("ZOQ-MEM.APP"), "earlier") << c.name;
    EXPECT_EQ(scratch.Files(), c.files_after) << c.name;
  }
}

TEST(CreateNewFile, AFullDiskLeavesNothingBehind) {
  ScratchDirectory scratch;
  pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(Failure([&] { CreateNewFileIn(scratch.path(), "DRX_MEM.APP", MemberFile("x")); }));
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_TRUE(scratch.Files().empty());
}

}  // namespace
}  // namespace zoq
