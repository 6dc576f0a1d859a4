#include "applications/file_store.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <set>

#include "console/program_end.h"

namespace zoq {

namespace {

using namespace file_operation;

[[noreturn]] void Fail(int error, std::uint16_t operation, std::uint16_t offset = 0) {
  throw RunTimeError{FileErrorNumber(error), operation, offset};
}

// The file's line in which byte `at` stands, for the report.
std::uint16_t LineOf(std::string_view bytes, std::size_t at) {
  auto end = bytes.begin() + static_cast<long>(std::min(at, bytes.size()));
  return static_cast<std::uint16_t>(std::count(bytes.begin(), end, '\n') + 1);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr const char* kTemporaryMark = ".tmp";
constexpr int kTemporaryDigits = 6;

// A name nobody else is likely to be using; creating it exclusively settles the rest.
std::string TemporaryName(const std::string& path, int attempt) {
  const auto ticks =
      static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned long mixed = ticks ^ (static_cast<unsigned long>(getpid()) << 20) ^
                              (static_cast<unsigned long>(attempt) * 2654435761UL);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "%s%0*lx", kTemporaryMark, kTemporaryDigits,
                mixed & 0xFFFFFF);
  return path + suffix;
}

bool IsTemporaryOf(const std::string& entry, const std::string& name) {
  const std::string stem = name + kTemporaryMark;
  if (entry.size() != stem.size() + kTemporaryDigits || entry.compare(0, stem.size(), stem) != 0)
    return false;
  return std::all_of(entry.begin() + static_cast<long>(stem.size()), entry.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Temporary files of `name` that a killed run left behind: regular files of the program's own
// pattern old enough that no run can still be writing them.
void RemoveStaleIn(DIR* dir, const std::string& name);

void RemoveStale(const std::string& directory, const std::string& name) {
  if (DIR* dir = opendir(directory.c_str())) RemoveStaleIn(dir, name);
}

void RemoveStaleAt(int directory, const std::string& name) {
  const int copy = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return;
  if (DIR* dir = fdopendir(copy)) {
    RemoveStaleIn(dir, name);
  } else {
    close(copy);
  }
}

void RemoveStaleIn(DIR* dir, const std::string& name) {
  const time_t stale_before = time(nullptr) - 10 * 60;
  while (const dirent* entry = readdir(dir)) {
    if (!IsTemporaryOf(entry->d_name, name)) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_mtime < stale_before) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}

// Writes all of `bytes` and flushes them to disk; on failure closes `fd`, undoes what the
// caller made and fails with `write_step` (the offset the file's line) or `flush_step`.
void WriteAndFlush(int fd, std::string_view bytes, std::uint16_t write_step,
                   std::uint16_t flush_step, const std::function<void()>& undo) {
  auto abandon = [&](int error, std::uint16_t step, std::uint16_t line) {
    close(fd);
    undo();
    Fail(error, step, line);
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) abandon(n < 0 ? errno : ENOSPC, write_step, LineOf(bytes, written));
    written += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) abandon(errno, flush_step, 0);
}

void CloseOrFail(int fd, std::uint16_t close_step, const std::function<void()>& undo) {
  if (close(fd) == 0) return;
  const int error = errno;
  undo();
  Fail(error, close_step);
}

// A file just made exclusively under a name: its permission bits (0: as made), all of
// `bytes` flushed to disk, and closed; on failure `undo` removes the name again.
void FillNewFile(int fd, mode_t mode, std::string_view bytes, const std::function<void()>& undo) {
  if (mode != 0 && fchmod(fd, mode) != 0) {
    const int error = errno;
    close(fd);
    undo();
    Fail(error, kCreate);
  }
  WriteAndFlush(fd, bytes, kWrite, kFlush, undo);
  CloseOrFail(fd, kClose, undo);
}

// A file with no name at all in the directory `directory` (relative to `at`), holding `bytes`
// flushed to disk, with the permission bits `mode` (0: as made); -1 where the file system makes
// no unnamed files, or there is no /proc to link one by. A failure leaves nothing.
int UnnamedFile(int at, const std::string& directory, mode_t mode, std::string_view bytes) {
  // Made in its mode at once, the umask set aside for the moment (the program has one
  // thread): a change of mode afterwards would tell a watch of the directory (the inbox's
  // path unit) of a file before it has a name.
  const mode_t umask_was = mode != 0 ? umask(0) : 0;
  const int fd = openat(at, directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                        mode != 0 ? mode : 0666);
  if (mode != 0) umask(umask_was);
  if (fd < 0) return -1;  // a file system that cannot, or a refusal: the named way, and its error
  if (access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
    close(fd);
    return -1;
  }
  WriteAndFlush(fd, bytes, kWrite, kFlush, [] {});
  return fd;
}

// A complete copy of the bytes, flushed to disk, with a name of its own that nobody else
// uses; removed again unless it is given the name it was made for. Where the file system
// allows it the file has no name at all until it is complete, so a killed run leaves nothing;
// elsewhere it is made under a temporary name from the start.
class TemporaryFile {
 public:
  // `beside`: the path the file will get; `mode`: its permission bits (0: the default).
  TemporaryFile(const std::string& beside, mode_t mode, std::string_view bytes) {
    if (!MadeUnnamed(beside, mode, bytes)) MadeNamed(beside, mode, bytes);
  }
  ~TemporaryFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }
  void Named() { path_.clear(); }  // renamed: nothing to remove any more

 private:
  bool MadeUnnamed(const std::string& beside, mode_t mode, std::string_view bytes) {
    // Written and flushed while unnamed: a failure leaves nothing. Closed only once linked.
    const int fd = UnnamedFile(AT_FDCWD, DirectoryOf(beside), mode, bytes);
    if (fd < 0) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = TemporaryName(beside, attempt);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      const int error = errno;
      path_.clear();
      if (error != EEXIST) {
        close(fd);
        if (error == ENOENT) return false;  // no /proc: the named way
        Fail(error, kReplace);
      }
    }
    if (path_.empty()) {
      close(fd);
      Fail(EEXIST, kCreate);
    }
    // Linked by now: a failed close must remove the name, as a throwing constructor runs no
    // destructor.
    CloseOrFail(fd, kClose, [this] { RemoveName(); });
    return true;
  }

  void MadeNamed(const std::string& beside, mode_t mode, std::string_view bytes) {
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      path_ = TemporaryName(beside, attempt);
      fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
        path_.clear();
        Fail(errno, kCreate);
      }
    }
    // A constructor that throws runs no destructor: the name is removed here.
    FillNewFile(fd, mode, bytes, [this] { RemoveName(); });
  }

  void RemoveName() {
    unlink(path_.c_str());
    path_.clear();
  }

  std::string path_;
};

// Makes a rename or link durable; a directory that cannot be synced costs nothing.
void SyncDirectory(const std::string& directory) {
  int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

// The old way, for a writable file in a directory that takes no new file: emptied and
// written again in place, then flushed to disk.
void RewriteInPlace(const std::string& name, std::string_view bytes) {
  int fd = open(name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Fail(errno, kRewrite);
  WriteAndFlush(fd, bytes, kRewrite, kRewrite, [] {});
  CloseOrFail(fd, kRewrite, [] {});
}

// "DRX_MEM.APP" with n = 2 is "DRX_MEM-2.APP".
std::string NumberedName(const std::string& base_name, int n) {
  if (n == 1) return base_name;
  const std::size_t dot = base_name.rfind('.');
  const std::string stem = dot == std::string::npos ? base_name : base_name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : base_name.substr(dot);
  return stem + "-" + std::to_string(n) + ext;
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

void RemoveStaleTemporaries(const std::string& directory, const std::string& name) {
  RemoveStale(directory, name);
}

void ReplaceFile(const std::string& name, std::string_view bytes) {
  // What stands under the name now: a directory, or a file nobody may write, is refused as
  // DOS refuses it, although a rename could replace the file.
  struct stat old {};
  mode_t mode = 0;
  bool writable_file = false;
  if (lstat(name.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) Fail(EISDIR, kCheck);
    if (S_ISREG(old.st_mode)) {
      if ((old.st_mode & 0222) == 0) Fail(EACCES, kCheck);
      if (access(name.c_str(), W_OK) != 0 && errno != ENOENT) Fail(errno, kCheck);
      // The new file keeps the old one's permissions, but never set-user-ID, set-group-ID or
      // sticky: an application is a text file.
      mode = old.st_mode & 0777;
      writable_file = true;
    }
  } else if (errno != ENOENT) {
    Fail(errno, kCheck);
  }

  const std::string directory = DirectoryOf(name);
  const std::string base =
      name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  RemoveStale(directory, base);
  std::optional<TemporaryFile> made;
  try {
    made.emplace(name, mode, bytes);
  } catch (const RunTimeError& error) {
    // A directory that refuses a new file, with the file itself writable: as it always was.
    if (!writable_file || error.segment != kCreate || error.number != FileErrorNumber(EACCES))
      throw;
    RewriteInPlace(name, bytes);
    return;
  }
  TemporaryFile& temporary = *made;
  if (rename(temporary.path().c_str(), name.c_str()) != 0) Fail(errno, kReplace);
  temporary.Named();
  SyncDirectory(DirectoryOf(name));
}

namespace {

// The numbers that names of `base_name`'s pattern already use in the directory ("NAME.EXT" is
// 1, "NAME-2.EXT" 2, ...), read in one pass.
std::set<int> NumbersTaken(int directory, const std::string& base_name) {
  std::set<int> taken;
  // Opened anew, with an offset of its own: a duplicate would share one that an earlier
  // reading left at the end.
  const int copy = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
  if (!dir) {
    if (copy >= 0) close(copy);
    return taken;
  }
  const std::size_t dot = base_name.rfind('.');
  const std::string stem = dot == std::string::npos ? base_name : base_name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : base_name.substr(dot);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == base_name) {
      taken.insert(1);
    } else if (name.size() > stem.size() + 1 + ext.size() && name.starts_with(stem + "-") &&
               name.ends_with(ext)) {
      const std::string digits =
          name.substr(stem.size() + 1, name.size() - stem.size() - 1 - ext.size());
      if (!digits.empty() && digits.size() < 9 && digits[0] != '0' &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        taken.insert(std::stoi(digits));
    }
  }
  closedir(dir);
  return taken;
}

// Links the complete file `from` (a path for linkat, relative to `from_directory`) under the
// first free name of `base_name`'s pattern in `directory`; a link fails where anything has
// the name already, so nothing is ever replaced. The search starts past what one reading of
// the directory found taken, and goes on name by name for as long as names are taken
// meanwhile by writers at the same moment: it never gives up while one is free. Gives back
// the name, or fails with kReplace.
std::string LinkUnderFreeName(int from_directory, const std::string& from, int directory,
                              const std::string& base_name, int flags) {
  const std::set<int> taken = NumbersTaken(directory, base_name);
  for (int n = 1; n < std::numeric_limits<int>::max(); ++n) {
    if (taken.count(n)) continue;
    const std::string name = NumberedName(base_name, n);
    if (linkat(from_directory, from.c_str(), directory, name.c_str(), flags) == 0) return name;
    if (errno != EEXIST) Fail(errno, kReplace);
  }
  Fail(EEXIST, kReplace);
}

// A file system with no unnamed files: made under a temporary name of its own, whole and
// flushed, then linked under its final name, so that a failure or a kill never leaves an
// empty or short file under a final name (only a temporary, which a later run removes).
std::string CreateByTemporaryName(int directory, const std::string& base_name,
                                  std::string_view bytes, mode_t mode) {
  RemoveStaleAt(directory, base_name);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = TemporaryName(base_name, attempt);
    fd = openat(directory, temporary.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) Fail(errno, kCreate);
  }
  auto remove = [&] { unlinkat(directory, temporary.c_str(), 0); };
  FillNewFile(fd, mode, bytes, remove);
  std::string name;
  try {
    name = LinkUnderFreeName(directory, temporary, directory, base_name, 0);
  } catch (...) {
    remove();
    throw;
  }
  remove();
  fsync(directory);
  return name;
}

}  // namespace

std::string CreateNewFile(int directory, const std::string& base_name, std::string_view bytes,
                          mode_t mode) {
  if (directory < 0) Fail(-directory, kCreate);  // the error its opening met
  // Unnamed until it is whole and flushed, then linked under its final name: a failure or a
  // kill leaves nothing, and no temporary name ever stands in the directory.
  const int fd = UnnamedFile(directory, ".", mode, bytes);
  if (fd < 0) return CreateByTemporaryName(directory, base_name, bytes, mode);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  std::string name;
  try {
    name = LinkUnderFreeName(AT_FDCWD, self, directory, base_name, AT_SYMLINK_FOLLOW);
  } catch (...) {
    close(fd);
    throw;
  }
  CloseOrFail(fd, kClose, [&] { unlinkat(directory, name.c_str(), 0); });
  fsync(directory);
  return name;
}

}  // namespace zoq
