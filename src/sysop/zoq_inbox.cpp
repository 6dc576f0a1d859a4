// zoq-inbox: the sysop's view of the inbox. Lists the applications that came (newest first),
// shows one in the terminal's character set, records the sysop's decision on each (accept or
// reject, with a note; one by one in review), moves handled ones to the archive beside the
// inbox and prunes the archive, and tells a command of each new application and decision (for
// a path unit). For a member of the inbox's group; it needs no root.
#include <fcntl.h>
#include <langinfo.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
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
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "applications/decision.h"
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
    "  or:  zoq-inbox [OPTION]... accept|reject NAME\n"
    "  or:  zoq-inbox [OPTION]... review\n"
    "  or:  zoq-inbox [OPTION]... archive NAME...\n"
    "  or:  zoq-inbox [OPTION]... prune --before=DATE\n"
    "  or:  zoq-inbox [OPTION]... tell COMMAND\n"
    "The ZoQ Application Generator's inbox: list the applications that came,\n"
    "newest first, each new, accepted or rejected; show one in the terminal's\n"
    "character set, with its decision; accept or reject one, as yourself, with\n"
    "a note the caller is shown at his next call through the BBS; review the\n"
    "new ones, oldest first; move handled ones to the archive beside the inbox;\n"
    "remove archived ones older than DATE; run COMMAND FILE for each application\n"
    "and decision not told of before (for a path unit).\n"
    "\n"
    "  --inbox=DIR    the inbox (default /var/lib/zoq-appgen/inbox)\n"
    "  --archive=DIR  where archive moves them (default: archive beside the inbox)\n"
    "  --note=TEXT    accept, reject: the note for the caller (200 characters)\n"
    "  --new          list: only those not decided yet\n"
    "  --kind=KIND    list: only that kind (artist, member, courier, distro site)\n"
    "  --since=DATE   list: only those that came on DATE (YYYY-MM-DD) or later\n"
    "  --before=DATE  prune: archived ones that came before DATE\n"
    "  --help         this text\n"
    "  --version      the program's name and version\n";

struct Options {
  std::string inbox{kDefaultInbox};
  std::optional<std::string> archive;
  std::optional<std::string> note;
  bool only_new = false;
  std::optional<std::string> kind;
  std::optional<time_t> since, before;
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
  std::string suffix;  // MEM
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
    return Application{name, stem.substr(0, underscore), kind, std::string(suffix), 0, {}};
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

// The decisions beside the inbox, by the identity of the application each is on.
std::map<std::string, zoq::Decision> ReadDecisionsOf(const std::string& inbox) {
  std::map<std::string, zoq::Decision> found;
  const int dir = open(inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return found;
  const int decisions = zoq::OpenDecisions(dir, false);
  close(dir);
  if (decisions < 0) return found;
  for (zoq::Decision& d : zoq::ReadDecisions(decisions)) found[d.identity] = std::move(d);
  close(decisions);
  return found;
}

std::string StateOf(const Application& a, const std::map<std::string, zoq::Decision>& decisions) {
  const auto found = decisions.find(a.Identity());
  if (found == decisions.end()) return "new";
  return found->second.accepted ? "accepted" : "rejected";
}

std::string When(time_t seconds, const char* format = "%Y-%m-%d %H:%M") {
  std::tm local{};
  localtime_r(&seconds, &local);
  char when[32];
  std::strftime(when, sizeof when, format, &local);
  return when;
}

// "YYYY-MM-DD" as the first second of that day here; none for anything else.
std::optional<time_t> ParseDate(const std::string& text) {
  std::tm day{};
  int year = 0, month = 0, mday = 0;
  char end = 0;
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &mday, &end) != 3 ||
      month < 1 || month > 12 || mday < 1 || mday > 31)
    return std::nullopt;
  day.tm_year = year - 1900, day.tm_mon = month - 1, day.tm_mday = mday, day.tm_isdst = -1;
  const time_t at = std::mktime(&day);
  if (at == -1 || day.tm_mday != mday) return std::nullopt;  // 2026-02-30 is no day
  return at;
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

// The kind as --kind names it: its words or its suffix, in any case.
bool OfKind(const Application& a, const std::string& kind) {
  std::string lower = kind, suffix = a.suffix;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::replace(lower.begin(), lower.end(), '_', ' ');
  return lower == a.kind || lower == suffix;
}

int List(const Options& options) {
  std::string error;
  const auto applications = ReadInbox(options.inbox, error);
  if (!applications) return Fail(kNoInput, error);
  const auto decisions = ReadDecisionsOf(options.inbox);
  std::printf("%-16s  %-11s  %-32s  %-8s  %6s  %s\n", "when", "kind", "handle", "state", "bytes",
              "file");
  for (const Application& a : *applications) {
    const std::string state = StateOf(a, decisions);
    if ((options.only_new && state != "new") || (options.kind && !OfKind(a, *options.kind)) ||
        (options.since && a.modified.tv_sec < *options.since))
      continue;
    std::printf("%-16s  %-11s  %-32s  %-8s  %6lld  %s\n", When(a.modified.tv_sec).c_str(),
                a.kind.c_str(), ShownName(a.handle).c_str(), state.c_str(),
                static_cast<long long>(a.size), ShownName(a.name).c_str());
  }
  if (std::fflush(stdout) != 0) return Fail(kFailure, "write error");
  return 0;
}

// A note (UTF-8 without control characters) as the terminal's character set has it.
std::string ShownNote(const std::string& note, bool utf8) {
  if (utf8) return note;
  // Each character of more than one byte is one "?".
  std::string out;
  for (std::size_t i = 0; i < note.size(); ++i) {
    const auto byte = static_cast<unsigned char>(note[i]);
    if (byte < 0x80) out += note[i];
    else if ((byte & 0xC0) != 0x80) out += '?';
  }
  return out;
}

// The file's bytes, CR LF as LF, each the glyph it is in code page 437 in the terminal's
// character set (as the locale says it), or "?"; under it the sysop's decision, if any.
int ShowApplication(const Options& options, const std::string& name) {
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
  const auto decisions = ReadDecisionsOf(options.inbox);
  Application a;
  a.inode = st.st_ino, a.modified = st.st_mtim;
  if (const auto found = decisions.find(a.Identity()); found != decisions.end()) {
    const zoq::Decision& d = found->second;
    out += std::string("\n-- ") + (d.accepted ? "accepted" : "rejected") + " by " + d.by + " on " +
           When(static_cast<time_t>(d.at)) + "\n";
    if (!d.note.empty()) out += "note: " + ShownNote(d.note, utf8) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Fail(kFailure, "write error");
  return 0;
}

int Show(const Options& options) {
  if (options.operands.size() != 2) return Fail(kUsage, "show takes one NAME (see --help)");
  return ShowApplication(options, options.operands[1]);
}

// Who decides: the login name of the account that runs this, never what the environment says.
std::string SysopName() {
  const passwd* account = getpwuid(getuid());
  std::string name = account ? account->pw_name : "";
  const bool plain = !name.empty() && name.size() <= 32 &&
                     name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789._-") == std::string::npos;
  return plain ? name : "uid-" + std::to_string(getuid());
}

// The decision on the inbox's application `name`, kept beside it whole (a signal waits until
// it is written: nothing is ever half-written); a decision made again replaces the first, and
// the caller is told it anew.
int Decide(const Options& options, const std::string& name, bool accepted,
           const std::string& note) {
  const auto application = PlainName(name) ? Parse(name) : std::nullopt;
  if (!application) return Fail(kUsage, "\"" + name + "\" is no application's name");
  const auto cleaned = zoq::CleanNote(note);
  if (!cleaned)
    return Fail(kUsage, "the note must be UTF-8 text of at most " +
                            std::to_string(zoq::kMostNote) + " characters");
  const int inbox = open(options.inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (inbox < 0 || fstatat(inbox, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    const int error = errno;
    if (inbox >= 0) close(inbox);
    return Fail(kNoInput, "no application " + options.inbox + "/" + name + ": " +
                              std::strerror(error));
  }
  zoq::Decision d{zoq::Identity(st), name, application->handle, application->suffix, accepted,
                  SysopName(), static_cast<std::int64_t>(std::time(nullptr)), *cleaned};
  const int decisions = zoq::OpenDecisions(inbox, true);
  close(inbox);
  if (decisions < 0)
    return Fail(kFailure, "cannot keep decisions in " + options.inbox + "/" +
                              std::string(zoq::kDecisionsDirectory) + ": " +
                              std::strerror(-decisions));
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  const bool written = zoq::WriteDecisionFile(decisions, d.identity + ".decision",
                                              zoq::DecisionText(d));
  const int error = errno;
  if (written) unlinkat(decisions, (d.identity + ".shown").c_str(), 0);
  close(decisions);
  // The inbox's own time set to now: the path unit that watches the inbox hears of the
  // decision as it hears of an arrival.
  if (written) utimensat(AT_FDCWD, options.inbox.c_str(), nullptr, 0);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (!written) return Fail(kFailure, "cannot keep the decision on " + name + ": " + std::strerror(error));
  std::printf("%s %s by %s\n", name.c_str(), accepted ? "accepted" : "rejected", d.by.c_str());
  if (std::fflush(stdout) != 0) return Fail(kFailure, "write error");
  return 0;
}

int DecideCommand(const Options& options, bool accepted) {
  if (options.operands.size() != 2)
    return Fail(kUsage, options.operands[0] + " takes one NAME (see --help)");
  return Decide(options, options.operands[1], accepted, options.note.value_or(""));
}

// The terminal's width, for the rule between applications; 80 where it says none.
int Columns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

// A line of standard input, without its LF; none at its end.
std::optional<std::string> ReadAnswer() {
  std::string line;
  for (int c; (c = std::getchar()) != EOF;) {
    if (c == '\n') return line;
    line += static_cast<char>(c);
  }
  if (!line.empty()) return line;
  return std::nullopt;
}

// The sysop's pass over the applications not decided yet, oldest first: each shown, then
// accept, reject, skip or quit; a note with either decision. Each decision is kept as it is
// made, so that Ctrl-C leaves every one made before it. Reads a pipe as well as a terminal.
int Review(const Options& options) {
  if (options.operands.size() != 1) return Fail(kUsage, "review takes no NAME (see --help)");
  std::string error;
  auto applications = ReadInbox(options.inbox, error);
  if (!applications) return Fail(kNoInput, error);
  std::reverse(applications->begin(), applications->end());
  const auto decisions = ReadDecisionsOf(options.inbox);
  std::vector<Application> undecided;
  for (const Application& a : *applications)
    if (StateOf(a, decisions) == "new") undecided.push_back(a);
  if (undecided.empty()) {
    std::printf("No application waits for a decision.\n");
    return std::fflush(stdout) == 0 ? 0 : Fail(kFailure, "write error");
  }
  const std::string rule(static_cast<std::size_t>(Columns()), '-');
  std::size_t decided = 0, seen = 0;
  int status = 0;
  for (const Application& a : undecided) {
    ++seen;
    std::printf("%s\n%s: %s from %s, %s (%zu of %zu)\n%s\n", rule.c_str(), ShownName(a.name).c_str(),
                a.kind.c_str(), ShownName(a.handle).c_str(), When(a.modified.tv_sec).c_str(), seen,
                undecided.size(), rule.c_str());
    std::fflush(stdout);
    if (ShowApplication(options, a.name) != 0) continue;  // gone meanwhile: said, and on
    std::optional<std::string> answer;
    for (;;) {
      std::printf("Accept, reject, skip or quit? [a/r/s/q] ");
      std::fflush(stdout);
      answer = ReadAnswer();
      if (!answer) break;
      std::string word = *answer;
      for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (word == "a" || word == "accept" || word == "r" || word == "reject" || word == "s" ||
          word == "skip" || word == "q" || word == "quit") {
        *answer = word.substr(0, 1);
        break;
      }
      std::printf("Type a, r, s or q.\n");
    }
    if (!answer) {
      std::printf("\n");
      break;  // the end of the input: as quit
    }
    if (*answer == "q") break;
    if (*answer == "s") continue;
    std::optional<std::string> note;
    for (;;) {
      std::printf("A note for the caller (Enter for none): ");
      std::fflush(stdout);
      note = ReadAnswer();
      if (!note || zoq::CleanNote(*note)) break;
      std::printf("At most %zu characters, in UTF-8.\n", zoq::kMostNote);
    }
    if (Decide(options, a.name, *answer == "a", note.value_or("")) == 0) {
      ++decided;
    } else {
      status = kFailure;
    }
  }
  std::printf("%zu decided, %zu still new.\n", decided, undecided.size() - decided);
  if (std::fflush(stdout) != 0) return Fail(kFailure, "write error");
  return status;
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

// Removes the archived applications that came before the date, with their decisions, and
// says which.
int Prune(const Options& options) {
  if (options.operands.size() != 1) return Fail(kUsage, "prune takes no NAME (see --help)");
  if (!options.before) return Fail(kUsage, "prune needs --before=DATE (see --help)");
  const std::string archive = ArchiveOf(options);
  std::string error;
  const auto archived = ReadInbox(archive, error);
  if (!archived) return Fail(kNoInput, error);
  const int inbox = open(options.inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int decisions = inbox >= 0 ? zoq::OpenDecisions(inbox, false) : -1;
  if (inbox >= 0) close(inbox);
  int status = 0;
  for (const Application& a : *archived) {
    if (a.modified.tv_sec >= *options.before) continue;
    const std::string path = archive + "/" + a.name;
    if (unlink(path.c_str()) != 0) {
      status = Fail(kFailure, "cannot remove " + path + ": " + std::strerror(errno));
      continue;
    }
    if (decisions >= 0)
      for (const char* ending : {".decision", ".vouched", ".shown"})
        unlinkat(decisions, (a.Identity() + ending).c_str(), 0);
    std::printf("removed %s\n", ShownName(path).c_str());
  }
  if (decisions >= 0) close(decisions);
  if (std::fflush(stdout) != 0) return Fail(kFailure, "write error");
  return status;
}

// The record of what was told, beside the inbox (inbox.told): a line for each application,
// its identity and its name. A line of a name alone is an earlier version's: the application
// now under that name counts as told, so an upgrade tells nothing twice.
struct Told {
  std::set<std::string> identities;
  std::set<std::string> names;      // an earlier version's lines
  std::set<std::string> decisions;  // "IDENTITY AT": each decision told, as it was made

  bool Of(const Application& a) const {
    return identities.count(a.Identity()) || names.count(a.name);
  }
};

Told ReadTold(const std::string& path) {
  Told told;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("decision ")) {
      told.decisions.insert(line.substr(9));
      continue;
    }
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
bool WriteTold(const std::string& path, const Told& told, const std::vector<Application>& inbox,
               const std::vector<zoq::Decision>& decisions) {
  std::string text;
  for (const Application& a : inbox)
    if (told.Of(a)) text += a.Identity() + " " + a.name + "\n";
  for (const zoq::Decision& d : decisions)
    if (told.decisions.count(d.identity + " " + std::to_string(d.at)))
      text += "decision " + d.identity + " " + std::to_string(d.at) + "\n";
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

// Runs COMMAND FILE for each application not told of before, oldest first, and then for
// each decision not told of before (its file in the inbox's .decisions), and remembers each
// by its identity once the command has said it was told (status 0), never through a shell,
// so no name can be more than an argument. The inbox is read again until a reading finds
// nothing untold, so what comes meanwhile is told in the same run. A command that fails is
// said on standard error (the journal) and tried again at the next run; the status is then 1.
int Tell(const Options& options) {
  if (options.operands.size() != 2) return Fail(kUsage, "tell takes one COMMAND (see --help)");
  const std::string& command = options.operands[1];
  std::string told_path = options.inbox;
  while (told_path.size() > 1 && told_path.back() == '/') told_path.pop_back();
  const std::string decisions_path = told_path + "/" + std::string(zoq::kDecisionsDirectory);
  told_path += ".told";
  Told told = ReadTold(told_path);
  std::set<std::string> failed;  // this run's failures: tried again at the next run, not now
  int status = 0;
  // Runs the command for `file`; false where it failed (said, and tried at the next run).
  auto run = [&](const std::string& file, std::optional<int>& fatal) {
    char* argv[] = {const_cast<char*>(command.c_str()), const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, command.c_str(), nullptr, nullptr, argv, environ) != 0) {
      fatal = Fail(kFailure, "cannot run " + command + ": " + std::strerror(errno));
      return false;
    }
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
      status = Fail(kFailure, command + " failed for " + file + ": told again at the next run");
      return false;
    }
    return true;
  };
  for (bool told_any = true; told_any;) {
    told_any = false;
    std::string error;
    auto applications = ReadInbox(options.inbox, error);
    if (!applications) return Fail(kNoInput, error);
    std::reverse(applications->begin(), applications->end());
    std::vector<zoq::Decision> decisions;
    for (auto& [identity, d] : ReadDecisionsOf(options.inbox)) decisions.push_back(d);
    std::optional<int> fatal;
    for (const Application& a : *applications) {
      if (told.Of(a) || failed.count(a.Identity())) continue;
      if (!run(options.inbox + "/" + a.name, fatal)) {
        if (fatal) return *fatal;
        failed.insert(a.Identity());
        continue;
      }
      told.identities.insert(a.Identity());
      told_any = true;
      if (!WriteTold(told_path, told, *applications, decisions))
        return Fail(kFailure, "cannot write " + told_path);
    }
    for (const zoq::Decision& d : decisions) {
      const std::string key = d.identity + " " + std::to_string(d.at);
      if (told.decisions.count(key) || failed.count(key)) continue;
      if (!run(decisions_path + "/" + d.identity + ".decision", fatal)) {
        if (fatal) return *fatal;
        failed.insert(key);
        continue;
      }
      told.decisions.insert(key);
      told_any = true;
      if (!WriteTold(told_path, told, *applications, decisions))
        return Fail(kFailure, "cannot write " + told_path);
    }
    if (!told_any && !WriteTold(told_path, told, *applications, decisions))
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
    } else if (name == "--note") {
      const auto given = value();
      if (!given) return Fail(kUsage, "--note needs a text");
      options.note = *given;
    } else if (name == "--kind") {
      const auto given = value();
      if (!given || given->empty()) return Fail(kUsage, "--kind needs a kind");
      options.kind = *given;
    } else if (name == "--since" || name == "--before") {
      const auto given = value();
      const auto date = given ? ParseDate(*given) : std::nullopt;
      if (!date)
        return Fail(kUsage, std::string(name) + " takes a date as YYYY-MM-DD" +
                                (given ? ", not \"" + ShownName(*given) + "\"" : ""));
      (name == "--since" ? options.since : options.before) = *date;
    } else if (name == "--new") {
      if (eq != std::string_view::npos) return Fail(kUsage, "--new takes no value");
      options.only_new = true;
    } else {
      return Fail(kUsage, "unknown option \"" + std::string(arg) + "\" (see zoq-inbox --help)");
    }
  }
  const std::string command = options.operands.empty() ? "list" : options.operands[0];
  const std::set<std::string> commands{"list", "show", "accept", "reject", "review",
                                       "archive", "prune", "tell"};
  if (!commands.count(command))
    return Fail(kUsage, "unknown command \"" + ShownName(command) + "\" (see zoq-inbox --help)");
  if (command == "list" && options.operands.size() > 1)
    return Fail(kUsage, "list takes no NAME (see zoq-inbox --help)");
  if (answer) return Answer(*answer);
  if (command == "show") return Show(options);
  if (command == "accept" || command == "reject") return DecideCommand(options, command == "accept");
  if (command == "review") return Review(options);
  if (command == "prune") return Prune(options);
  if (command == "archive") return Archive(options);
  if (command == "tell") return Tell(options);
  return List(options);
}
