// zoq-inbox: the sysop's view of the inbox. Lists the applications that came (newest first),
// shows one in the terminal's character set, moves handled ones to the archive beside the
// inbox, and tells a command of each new one (for a path unit). For a member of the inbox's
// group; it needs no root.
#include <fcntl.h>
#include <langinfo.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "applications/kind.h"
#include "console/cp437.h"
#include "version.h"

extern char** environ;

namespace {

constexpr int kUsage = 64;
constexpr int kNoInput = 66;
constexpr int kFailure = 1;

constexpr std::string_view kDefaultInbox = "/var/lib/zoq-appgen/inbox";
// The largest application a kind writes is a few KiB; more is no application of this program.
constexpr std::size_t kMostShown = 1 << 20;

const char kUsageText[] =
    "Usage: zoq-inbox [OPTION]... [list]\n"
    "  or:  zoq-inbox [OPTION]... show NAME\n"
    "  or:  zoq-inbox [OPTION]... archive NAME...\n"
    "  or:  zoq-inbox [OPTION]... tell COMMAND\n"
    "The ZoQ Application Generator's inbox: list the applications that came,\n"
    "newest first; show one in the terminal's character set; move handled ones\n"
    "to the archive beside the inbox; run COMMAND FILE for each application\n"
    "not told of before (for a path unit).\n"
    "\n"
    "  --inbox=DIR    the inbox (default /var/lib/zoq-appgen/inbox)\n"
    "  --archive=DIR  where archive moves them (default: archive beside the inbox)\n"
    "  --help         this text\n"
    "  --version      the program's name and version\n";

struct Options {
  std::string inbox{kDefaultInbox};
  std::optional<std::string> archive;
  std::vector<std::string> operands;
};

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "zoq-inbox: %s\n", message.c_str());
  return status;
}

// --help and --version, written; a write that fails is status 1.
int Answer(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return Fail(kFailure, std::string("write error: ") + std::strerror(errno));
  return 0;
}

struct Application {
  std::string name;    // DRX_MEM.APP
  std::string handle;  // DRX
  std::string kind;    // member
  off_t size;
  timespec modified;
  ino_t inode = 0;

  // What tells this application from every other, the one that once had its name (archived,
  // the name taken again) and a file put in its place alike: its inode and the moment it was
  // written, to the nanosecond.
  std::string Identity() const {
    return std::to_string(inode) + "." + std::to_string(modified.tv_sec) + "." +
           std::to_string(modified.tv_nsec);
  }
};

// What an inbox file's name says: HANDLE_SUFFIX.APP or HANDLE_SUFFIX-N.APP; none for another
// file (a temporary one, or one of the sysop's).
std::optional<Application> Parse(const std::string& name) {
  if (name.size() < 5 || name.compare(name.size() - 4, 4, ".APP") != 0) return std::nullopt;
  std::string stem = name.substr(0, name.size() - 4);
  const std::size_t dash = stem.rfind('-');
  if (dash != std::string::npos && dash + 1 < stem.size() &&
      stem.find_first_not_of("0123456789", dash + 1) == std::string::npos)
    stem.resize(dash);
  const std::size_t underscore = stem.rfind('_');
  if (underscore == std::string::npos || underscore == 0) return std::nullopt;
  const std::string suffix = stem.substr(underscore + 1);
  for (const zoq::KindEntry& entry : zoq::kApplicationKinds) {
    if (entry.form->suffix != suffix) continue;
    std::string kind(entry.form->name);
    std::replace(kind.begin(), kind.end(), '_', ' ');
    return Application{name, stem.substr(0, underscore), kind, 0, {}};
  }
  return std::nullopt;
}

// Only an inbox file's own name, never a path: a name with a slash could reach anything.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::optional<std::vector<Application>> ReadInbox(const std::string& inbox, std::string& error) {
  DIR* dir = opendir(inbox.c_str());
  if (!dir) {
    error = "cannot read the inbox " + inbox + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<Application> found;
  while (const dirent* entry = readdir(dir)) {
    auto application = Parse(entry->d_name);
    if (!application) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    application->size = st.st_size;
    application->modified = st.st_mtim;
    application->inode = st.st_ino;
    found.push_back(*application);
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const Application& a, const Application& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec > b.modified.tv_nsec;
    return a.name < b.name;
  });
  return found;
}

// A name as the sysop's terminal may be sent it: the program makes only ASCII names, and a
// control byte or anything else (a file put there by hand) is a "?".
std::string ShownName(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) c = '?';
  }
  return shown;
}

// A caller's byte as the sysop's terminal may be sent it: the glyph it is in code page 437,
// in the locale's character set where that has it, else "?"; never a control character (C0,
// DEL or C1, such as 9Bh, which terminals that take 8-bit controls read as CSI).
void AppendShown(std::string& out, unsigned char byte, bool utf8) {
  const char32_t glyph = zoq::kCp437ToUnicode[byte];
  const bool control = glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0);
  if (control) {
    out += '?';
  } else if (utf8) {
    zoq::AppendUtf8(out, glyph);  // 10h is the arrow it is on screen
  } else if (glyph < 0x80) {
    out += static_cast<char>(glyph);
  } else {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(glyph), &state);
    bool shown = n != static_cast<std::size_t>(-1) && n > 0;
    for (std::size_t i = 0; shown && i < n; ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      shown = !(b < 0x20 || (b >= 0x7F && b < 0xA0));
    }
    if (shown) {
      out.append(bytes, n);
    } else {
      out += '?';
    }
  }
}

int List(const Options& options) {
  std::string error;
  const auto applications = ReadInbox(options.inbox, error);
  if (!applications) return Fail(kNoInput, error);
  std::printf("%-16s  %-11s  %-32s  %6s  %s\n", "when", "kind", "handle", "bytes", "file");
  for (const Application& a : *applications) {
    std::tm local{};
    localtime_r(&a.modified.tv_sec, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    std::printf("%-16s  %-11s  %-32s  %6lld  %s\n", when, a.kind.c_str(),
                ShownName(a.handle).c_str(), static_cast<long long>(a.size),
                ShownName(a.name).c_str());
  }
  if (std::fflush(stdout) != 0) return Fail(kFailure, "write error");
  return 0;
}

// The file's bytes, CR LF as LF, each the glyph it is in code page 437 in the terminal's
// character set (as the locale says it), or "?".
int Show(const Options& options) {
  if (options.operands.size() != 2) return Fail(kUsage, "show takes one NAME (see --help)");
  const std::string& name = options.operands[1];
  if (!PlainName(name)) return Fail(kUsage, "\"" + name + "\" is no file name of the inbox");
  const std::string path = options.inbox + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    if (fd >= 0) close(fd);
    return Fail(kNoInput, "cannot read " + path + (fd < 0 ? ": " + std::string(std::strerror(error))
                                                          : ": not a file"));
  }
  std::string bytes(kMostShown + 1, '\0');
  std::size_t got = 0;
  for (ssize_t n; got < bytes.size() && (n = read(fd, bytes.data() + got, bytes.size() - got)) > 0;)
    got += static_cast<std::size_t>(n);
  close(fd);
  bytes.resize(got);
  if (bytes.size() > kMostShown) return Fail(kFailure, path + " is larger than any application");
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    if (byte == '\n') {
      out += '\n';
    } else {
      AppendShown(out, byte, utf8);
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Fail(kFailure, "write error");
  return 0;
}

std::string ArchiveOf(const Options& options) {
  if (options.archive) return *options.archive;
  std::string inbox = options.inbox;
  while (inbox.size() > 1 && inbox.back() == '/') inbox.pop_back();
  const std::size_t slash = inbox.rfind('/');
  return (slash == std::string::npos ? std::string(".") : inbox.substr(0, slash == 0 ? 1 : slash)) +
         "/archive";
}

// Moves each application to the archive under its name, or NAME-2.APP and on where the
// archive has that name already: nothing archived is ever replaced.
int Archive(const Options& options) {
  if (options.operands.size() < 2) return Fail(kUsage, "archive takes a NAME at least (see --help)");
  const std::string archive = ArchiveOf(options);
  int status = 0;
  for (std::size_t i = 1; i < options.operands.size(); ++i) {
    const std::string& name = options.operands[i];
    if (!PlainName(name) || !Parse(name)) {
      status = Fail(kUsage, "\"" + name + "\" is no application's name");
      continue;
    }
    const std::string from = options.inbox + "/" + name;
    std::string stem = name.substr(0, name.size() - 4);
    bool moved = false;
    for (int n = 1; !moved && n < std::numeric_limits<int>::max(); ++n) {
      const std::string to = archive + "/" + (n == 1 ? name : stem + "-" + std::to_string(n) + ".APP");
      if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        std::printf("%s -> %s\n", from.c_str(), to.c_str());
        moved = true;
      } else if (errno != EEXIST) {
        status = Fail(errno == ENOENT ? kNoInput : kFailure,
                      "cannot move " + from + " to " + archive + ": " + std::strerror(errno));
        break;
      }
    }
  }
  if (std::fflush(stdout) != 0) return Fail(kFailure, "write error");
  return status;
}

// The record of what was told, beside the inbox (inbox.told): a line for each application,
// its identity and its name. A line of a name alone is an earlier version's: the application
// now under that name counts as told, so an upgrade tells nothing twice.
struct Told {
  std::set<std::string> identities;
  std::set<std::string> names;  // an earlier version's lines

  bool Of(const Application& a) const {
    return identities.count(a.Identity()) || names.count(a.name);
  }
};

Told ReadTold(const std::string& path) {
  Told told;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // INODE.SECONDS.NANOSECONDS NAME; anything else is a name alone (which may hold spaces).
    const std::size_t space = line.find(' ');
    const std::string first = line.substr(0, space);
    const bool identity = space != std::string::npos &&
                          std::count(first.begin(), first.end(), '.') == 2 &&
                          first.find_first_not_of("0123456789.") == std::string::npos;
    if (identity) {
      told.identities.insert(first);
    } else if (!line.empty()) {
      told.names.insert(line);
    }
  }
  return told;
}

// Written whole and flushed under a temporary name, then renamed over the record: a crash
// leaves the old record or the new one. Only applications still in the inbox are kept.
bool WriteTold(const std::string& path, const Told& told, const std::vector<Application>& inbox) {
  std::string text;
  for (const Application& a : inbox)
    if (told.Of(a)) text += a.Identity() + " " + a.name + "\n";
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       fsync(fd) == 0;
  if (close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) return false;
  const std::size_t slash = path.rfind('/');
  const int directory = open(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return true;
}

// Runs COMMAND FILE for each application not told of before, oldest first, and remembers it
// by its identity once the command has said it was told (status 0), never through a shell,
// so no name can be more than an argument. The inbox is read again until a reading finds
// nothing untold, so what comes meanwhile is told in the same run. A command that fails is
// said on standard error (the journal) and tried again at the next run; the status is then 1.
int Tell(const Options& options) {
  if (options.operands.size() != 2) return Fail(kUsage, "tell takes one COMMAND (see --help)");
  const std::string& command = options.operands[1];
  std::string told_path = options.inbox;
  while (told_path.size() > 1 && told_path.back() == '/') told_path.pop_back();
  told_path += ".told";
  Told told = ReadTold(told_path);
  std::set<std::string> failed;  // this run's failures: tried again at the next run, not now
  int status = 0;
  for (bool told_any = true; told_any;) {
    told_any = false;
    std::string error;
    auto applications = ReadInbox(options.inbox, error);
    if (!applications) return Fail(kNoInput, error);
    std::reverse(applications->begin(), applications->end());
    for (const Application& a : *applications) {
      if (told.Of(a) || failed.count(a.Identity())) continue;
      const std::string file = options.inbox + "/" + a.name;
      char* argv[] = {const_cast<char*>(command.c_str()), const_cast<char*>(file.c_str()),
                      nullptr};
      pid_t pid = 0;
      if (posix_spawn(&pid, command.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return Fail(kFailure, "cannot run " + command + ": " + std::strerror(errno));
      }
      int wait_status = 0;
      while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {}
      if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
        status = Fail(kFailure, command + " failed for " + file + ": told again at the next run");
        failed.insert(a.Identity());
        continue;
      }
      told.identities.insert(a.Identity());
      told_any = true;
      if (!WriteTold(told_path, told, *applications))
        return Fail(kFailure, "cannot write " + told_path);
    }
    if (!told_any && !WriteTold(told_path, told, *applications))
      return Fail(kFailure, "cannot write " + told_path);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::optional<std::string> answer;
  bool operands_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (operands_only || !arg.starts_with("-") || arg == "-") {
      options.operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      operands_only = true;
      continue;
    }
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    auto value = [&]() -> std::optional<std::string> {
      if (eq != std::string_view::npos) return std::string(arg.substr(eq + 1));
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    if (name == "--help" || name == "--version") {
      if (eq != std::string_view::npos) return Fail(kUsage, std::string(name) + " takes no value");
      if (!answer) answer = name == "--help" ? kUsageText
                                             : "zoq-inbox " + std::string(zoq::kVersion) + "\n";
    } else if (name == "--inbox" || name == "--archive") {
      const auto given = value();
      if (!given || given->empty()) return Fail(kUsage, std::string(name) + " needs a directory");
      (name == "--inbox" ? options.inbox : options.archive.emplace()) = *given;
    } else {
      return Fail(kUsage, "unknown option \"" + std::string(arg) + "\" (see zoq-inbox --help)");
    }
  }
  const std::string command = options.operands.empty() ? "list" : options.operands[0];
  if (command != "list" && command != "show" && command != "archive" && command != "tell")
    return Fail(kUsage, "unknown command \"" + command + "\" (see zoq-inbox --help)");
  if (command == "list" && options.operands.size() > 1)
    return Fail(kUsage, "list takes no NAME (see zoq-inbox --help)");
  if (answer) return Answer(*answer);
  if (command == "show") return Show(options);
  if (command == "archive") return Archive(options);
  if (command == "tell") return Tell(options);
  return List(options);
}
