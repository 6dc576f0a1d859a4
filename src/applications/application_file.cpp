/*
 * Builds an application's text in memory as CP437 lines, then puts it on disk under its final name
 * in a single rename. Opening only makes an empty buffer; the header, the lines in between and the
 * trailer are appended to it in call order, and closing does all the disk work. Closing writes a
 * temporary file in the current directory, syncs it and renames it over the old one, so a failed
 * write leaves the earlier file as it was. System errors are turned into a RunTimeError carrying a
 * number, the operation and, for writes, a line.
 */
#include "applications/application_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "board_phone_number.h"
#include "console/cp437.h"
#include "console/program_end.h"

namespace zoq {

namespace {

struct KindWords {
  std::string_view suffix;
  std::string_view title;
  int title_indent;  // leading spaces of header line 2
};

KindWords WordsOf(ApplicationKind kind) {
  switch (kind) {
    case ApplicationKind::Artist: return {"ANSI", "ANSi/VGA", 25};
    case ApplicationKind::Member: return {"MEM", "Member", 27};
    case ApplicationKind::Courier: return {"COUR", "Courier", 26};
    case ApplicationKind::DistroSite: return {"DIST", "Distro Site", 24};
  }
  // Reached only by a value outside the four enumerators, which is then treated as a member's.
  return {"MEM", "Member", 27};
}

[[noreturn]] void Fail(int error, std::uint16_t operation, std::uint16_t offset = 0) {
  throw RunTimeError{FileErrorNumber(error), operation, offset};
}

// The file's line in which byte `at` stands, for the report.
std::uint16_t LineOf(const std::string& bytes, std::size_t at) {
  auto end = bytes.begin() + static_cast<long>(std::min(at, bytes.size()));
  return static_cast<std::uint16_t>(std::count(bytes.begin(), end, '\n') + 1);
}

// A name nobody else is likely to be using; creating it exclusively settles the rest.
std::string TemporaryName(const std::string& name, int attempt) {
  const auto ticks =
      static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The attempt number is mixed in so that a retry gets another name even if the clock has not
  // moved on.
  const unsigned long mixed = ticks ^ (static_cast<unsigned long>(getpid()) << 20) ^
                              (static_cast<unsigned long>(attempt) * 2654435761UL);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp%06lx", mixed & 0xFFFFFF);
  return name + suffix;
}

}  // namespace

int FileErrorNumber(int error) {
  // clang-format off
  switch (error) {
    case ENOENT: case ENOTDIR: return 3;                 // path not found
    case EMFILE: case ENFILE: return 4;                  // no free file handle
    case EACCES: case EPERM: case EISDIR: case EEXIST:
    case ETXTBSY: case ELOOP: case EBUSY: return 5;      // access denied
    case ENOSPC: case EDQUOT: case EFBIG: return 101;    // disk full
    case EROFS: return 150;                              // write-protected
    case EIO: case ENXIO: case ENODEV: case ENOMEDIUM:
    case ESTALE: case ENOTCONN: return 152;              // drive not ready
    case ENAMETOOLONG: case EINVAL: return 2;            // file not found
    default: return 162;                                 // general failure
  }
  // clang-format on
}

std::string_view FileSuffix(ApplicationKind kind) { return WordsOf(kind).suffix; }
std::string_view KindTitle(ApplicationKind kind) { return WordsOf(kind).title; }

// A courier's file is ZOQ-COUR.APP, a relative name, so it lands in the current directory.
std::string ApplicationFileName(ApplicationKind kind) {
  return "ZOQ-" + std::string(FileSuffix(kind)) + ".APP";
}

// The separator is a raw CP437 byte, since the result goes into the file without conversion.
std::string BoardPhoneNumberFileForm() {
  return "[" + std::string(kBoardAreaCode) + "]" + std::string(kBoardExchange) + "\xF9" +
         std::string(kBoardLineNumber);
}

std::string BoardPhoneNumberNoteForm() {
  return std::string(kBoardAreaCode) + "\xFA" + std::string(kBoardExchange) + "\xFA" +
         std::string(kBoardLineNumber);
}

std::string SeparatorLine() {
  return Cp437FromUtf8(
      " ·    ──     ───         ─              ────────      ──        ───      ─    ·");
}

ApplicationFile OpenApplicationFile(ApplicationKind kind) { return ApplicationFile{kind, {}}; }

// The text must already be CP437 and hold no line break of its own, or the line count and the
// file's real lines part ways.
void WriteApplicationLine(ApplicationFile& file, std::string_view cp437) {
  file.bytes.append(cp437);
  file.bytes.append("\r\n");
  ++file.lines;
}

// The kind given here sets the title, while the file's name comes from the kind given at opening,
// so callers must pass the same one to both.
void WriteApplicationHeader(ApplicationFile& file, ApplicationKind kind) {
  const KindWords words = WordsOf(kind);
  WriteApplicationLine(file, std::string(22, ' ') + "Zodiac Oracles Quorum [ZoQ]");
  WriteApplicationLine(file, std::string(static_cast<std::size_t>(words.title_indent), ' ') +
                                 std::string(words.title) + " Application");
  WriteApplicationLine(file, "");
  WriteApplicationLine(file, SeparatorLine());
}

void WriteApplicationTrailer(ApplicationFile& file, ApplicationKind kind) {
  const std::string name = ApplicationFileName(kind);
  const std::string suffix(FileSuffix(kind));
  WriteApplicationLine(file, "");
  WriteApplicationLine(
      file, "    Thanks for filling out the ZoQ " + std::string(KindTitle(kind)) + " Application");
  WriteApplicationLine(
      file, "    Now rename it with your handle.. (ex. " + name + " \x10 DRX_" + suffix + ".APP)");
  WriteApplicationLine(
      file, "    and upload it to Hollow of Ember " + BoardPhoneNumberFileForm() + " from");
  WriteApplicationLine(file, "    the matrix command");
  WriteApplicationLine(file, "");
  WriteApplicationLine(file, "  You'll be voiced within 3 days if you've been accepted..");
}

void CloseApplicationFile(ApplicationFile& file) {
  using namespace file_operation;
  const std::string name = ApplicationFileName(file.kind);

  // What stands under the name now: a directory, or a file nobody may write, is refused as
  // DOS refuses it, although a rename could replace the file.
  struct stat old {};
  bool replacing = false;
  // lstat looks at the name itself, so a symbolic link counts as neither directory nor regular
  // file, and the rename replaces the link, not its target.
  if (lstat(name.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) Fail(EISDIR, kCheck);
    if (S_ISREG(old.st_mode)) {
      // The mode is tested apart from access(), which would let root write even to a file with no
      // write bits.
      if ((old.st_mode & 0222) == 0) Fail(EACCES, kCheck);
      // ENOENT here means the file vanished after lstat, which is no obstacle to creating it.
      if (access(name.c_str(), W_OK) != 0 && errno != ENOENT) Fail(errno, kCheck);
      replacing = true;
    }
  } else if (errno != ENOENT) {
    Fail(errno, kCheck);
  }

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = TemporaryName(name, attempt);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try, and after 101 attempts that fails too.
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) Fail(errno, kCreate);
  }
  // The error arrives by value, so close and unlink cannot overwrite it before it is thrown.
  auto fail = [&](int error, std::uint16_t operation, std::uint16_t offset = 0) {
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    Fail(error, operation, offset);
  };

  // fchmod is not subject to the umask, unlike the mode given to open.
  if (replacing) fchmod(fd, old.st_mode & 07777);  // the new file keeps the old one's mode
  std::size_t written = 0;
  while (written < file.bytes.size()) {
    ssize_t n = write(fd, file.bytes.data() + written, file.bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno, so it is reported as a full disk, number 101.
    if (n <= 0) fail(n < 0 ? errno : ENOSPC, kWrite, LineOf(file.bytes, written));
    written += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (fsync(fd) != 0) fail(errno, kFlush);
  int closed = close(fd);
  // Cleared before the result is checked, so that the failure path does not close the descriptor
  // twice.
  fd = -1;
  if (closed != 0) fail(errno, kClose);
  if (rename(temporary.c_str(), name.c_str()) != 0) fail(errno, kReplace);

  // Make the rename itself durable; a directory that cannot be synced costs nothing.
  int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace zoq
