#include "applications/file_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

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

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// A name nobody else is likely to be using; creating it exclusively settles the rest.
std::string TemporaryName(const std::string& path, int attempt) {
  const auto ticks =
      static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned long mixed = ticks ^ (static_cast<unsigned long>(getpid()) << 20) ^
                              (static_cast<unsigned long>(attempt) * 2654435761UL);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp%06lx", mixed & 0xFFFFFF);
  return path + suffix;
}

// A complete copy of the bytes under a temporary name, flushed to disk and closed; removed
// again when it is not given a name of its own.
class TemporaryFile {
 public:
  // `beside`: the path the file will get; `mode`: its permission bits.
  TemporaryFile(const std::string& beside, mode_t mode, std::string_view bytes) {
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      path_ = TemporaryName(beside, attempt);
      fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && (errno != EEXIST || attempt >= 100)) Fail(errno, kCreate);
    }
    if (mode != 0) fchmod(fd, mode);
    std::size_t written = 0;
    while (written < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Abandon(fd, n < 0 ? errno : ENOSPC, kWrite, LineOf(bytes, written));
      written += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) Abandon(fd, errno, kFlush);
    if (close(fd) != 0) Abandon(-1, errno, kClose);
  }
  ~TemporaryFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }
  void Named() { path_.clear(); }  // renamed: nothing to remove any more

 private:
  [[noreturn]] void Abandon(int fd, int error, std::uint16_t operation, std::uint16_t line = 0) {
    if (fd >= 0) close(fd);
    unlink(path_.c_str());  // a constructor that throws runs no destructor
    Fail(error, operation, line);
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

void ReplaceFile(const std::string& name, std::string_view bytes) {
  // What stands under the name now: a directory, or a file nobody may write, is refused as
  // DOS refuses it, although a rename could replace the file.
  struct stat old {};
  mode_t mode = 0;
  if (lstat(name.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) Fail(EISDIR, kCheck);
    if (S_ISREG(old.st_mode)) {
      if ((old.st_mode & 0222) == 0) Fail(EACCES, kCheck);
      if (access(name.c_str(), W_OK) != 0 && errno != ENOENT) Fail(errno, kCheck);
      mode = old.st_mode & 07777;  // the new file keeps the old one's mode
    }
  } else if (errno != ENOENT) {
    Fail(errno, kCheck);
  }

  TemporaryFile temporary(name, mode, bytes);
  if (rename(temporary.path().c_str(), name.c_str()) != 0) Fail(errno, kReplace);
  temporary.Named();
  SyncDirectory(DirectoryOf(name));
}

std::string CreateNewFile(const std::string& directory, const std::string& base_name,
                          std::string_view bytes) {
  TemporaryFile temporary(Join(directory, base_name), 0, bytes);
  for (int n = 1;; ++n) {
    const std::string name = NumberedName(base_name, n);
    // A link fails where anything has the name already: nothing is ever replaced.
    if (link(temporary.path().c_str(), Join(directory, name).c_str()) == 0) {
      SyncDirectory(directory.empty() ? "." : directory);
      return name;  // the temporary name goes with the destructor
    }
    if (errno != EEXIST || n >= 100000) Fail(errno, kReplace);
  }
}

}  // namespace zoq
