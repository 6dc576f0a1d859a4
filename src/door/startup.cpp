#include "door/startup.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "door/drop_file.h"
#include "door/exit_status.h"
#include "door/log.h"
#include "door/session.h"
#include "driver/main_loop.h"
#include "line/charset_probe.h"
#include "line/line_type.h"
#include "line/terminal.h"

namespace zoq {

namespace {

constexpr auto kProbeBound = std::chrono::milliseconds(1000);

// A setting that cannot be used: one line on standard error and the status it ends with.
struct Refused {
  int status;
  std::string message;
  std::string forwarded_for = {};  // the caller's address as the web server in front named it
};

// door32.sys is eleven short lines: more than this is no drop file (nor is /dev/zero).
constexpr std::size_t kMostDropFile = 64 * 1024;

std::optional<DropFile> ReadDropFile(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  // Opened without waiting (a FIFO nobody writes would hold the program before anything is
  // said), and only a file is a drop file.
  const int fd = open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    throw Refused{exit_status::kNoInput,
                  "cannot read the drop file " + *path + ": " + std::strerror(errno)};
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw Refused{exit_status::kBadDropFile, *path + ": not a file"};
  }
  std::string text(kMostDropFile + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      throw Refused{exit_status::kNoInput,
                    "cannot read the drop file " + *path + ": " + std::strerror(error)};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  text.resize(got);
  if (text.size() > kMostDropFile) {
    throw Refused{exit_status::kBadDropFile, *path + ": larger than door32.sys can be"};
  }
  auto parsed = ParseDropFile(text);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    throw Refused{exit_status::kBadDropFile, *path + ": " + *error};
  }
  return std::get<DropFile>(parsed);
}

// A directory the program can write in, as an absolute path (the working directory may
// change after it is checked).
std::string UsableDirectory(const std::string& path, const std::string& what) {
  char* absolute = realpath(path.c_str(), nullptr);
  std::string resolved = absolute ? absolute : "";
  std::free(absolute);
  struct stat st {};
  if (resolved.empty() || stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      access(resolved.c_str(), W_OK | X_OK) != 0) {
    throw Refused{exit_status::kNoInput, "cannot write in the " + what + " " + path};
  }
  return resolved;
}

// The inbox, and the working directory where the kinds' files go.
std::optional<Inbox> TakeDirectories(const Settings& settings,
                                     const std::optional<DropFile>& drop) {
  std::optional<Inbox> inbox;
  if (settings.inbox) {
    inbox = Inbox{UsableDirectory(*settings.inbox, "inbox"), drop ? drop->handle_name : ""};
    inbox->tell_decisions = settings.tell_decisions;
  }
  if (settings.directory && chdir(UsableDirectory(*settings.directory, "directory").c_str()) != 0) {
    throw Refused{exit_status::kNoInput, "cannot write in the directory " + *settings.directory};
  }
  return inbox;
}

struct LineChoice {
  int in_fd = 0, out_fd = 1;  // standard input and output, or the drop file's handle
  const LineType* type = &PlainLine();
};

// The line: standard input and output, or what the drop file hands over, of the kind its type
// names; an option's kind (--telnet) wins on either.
LineChoice ChooseLine(const Settings& settings, const std::optional<DropFile>& drop) {
  const LineChoice standard{0, 1, settings.line ? settings.line : &PlainLine()};
  if (!drop || drop->line_type == 0) return standard;
  const LineType& type = *LineTypeOfDoor32(drop->line_type);
  const std::string handle = std::string(type.name) + " line handle " +
                             std::to_string(drop->handle);
  // A host that relays the caller through a pseudo-terminal of its own (ENiGMA, Magicka's
  // stdio doors) gives the door that terminal as its standard input and output, and may name
  // a socket all the same: a handle that is not open (ENiGMA writes -1), or the caller's
  // socket, which the host itself reads. The door takes the terminal and leaves the socket.
  const bool on_a_terminal = isatty(0) && isatty(1);
  struct stat st {};
  if (drop->handle < 0 || fstat(drop->handle, &st) != 0) {
    if (on_a_terminal && type.handle == LineType::Handle::kConnectedSocket) {
      LogLine("the drop file's " + handle + " is not open: the door runs on its terminal");
      return standard;
    }
    throw Refused{exit_status::kBadDropFile, "the drop file's " + handle + " is not open"};
  }
  // A line is what its type says: a terminal, or a socket with a caller at its other end
  // (else a FIFO or a device would have the program read its own screen, or nothing, as the
  // caller's keys).
  if (type.handle == LineType::Handle::kConnectedSocket) {
    if (!S_ISSOCK(st.st_mode)) {
      throw Refused{exit_status::kBadDropFile, "the drop file's " + handle + " is no socket"};
    }
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    int socket_type = 0;
    socklen_t type_length = sizeof socket_type;
    if (getpeername(drop->handle, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0 ||
        getsockopt(drop->handle, SOL_SOCKET, SO_TYPE, &socket_type, &type_length) != 0 ||
        socket_type != SOCK_STREAM) {
      throw Refused{exit_status::kBadDropFile,
                    "the drop file's " + handle + " is no connected stream socket"};
    }
    if (on_a_terminal) {
      LogLine("the drop file's " + handle +
              " is left to the BBS, which relays it: the door runs on its terminal");
      return standard;
    }
  }
  if (type.handle == LineType::Handle::kTerminal && !isatty(drop->handle)) {
    throw Refused{exit_status::kBadDropFile, "the drop file's " + handle + " is no terminal"};
  }
  // One handle serves both ways, and a file or a listening socket is no line at all: said
  // now, rather than a session that waits for ever.
  int listening = 0;
  socklen_t length = sizeof listening;
  const bool listens =
      S_ISSOCK(st.st_mode) &&
      getsockopt(drop->handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 &&
      listening != 0;
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || listens ||
      (fcntl(drop->handle, F_GETFL) & O_ACCMODE) != O_RDWR) {
    throw Refused{exit_status::kBadDropFile,
                  "the drop file's " + handle + " is no line open both ways"};
  }
  return {drop->handle, drop->handle, settings.line ? settings.line : &type};
}

// A UTF-8 locale means a modern terminal; anything else is taken for a BBS caller's line.
OutputProfile LocaleProfile() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? OutputProfile::kUtf8
                                                         : OutputProfile::kCp437;
}

// A local terminal that says it is too small for the program, refused with status 1. A
// remote caller's window (over SSH, or named by the service manager) is served all the same,
// as a telnet caller's window of 24 rows is: the rows below its last scroll where the program
// writes them.
void RefuseTooSmall(const Terminal& terminal, OutputProfile profile) {
  auto size = terminal.Size();
  const bool remote = std::getenv("SSH_CONNECTION") || std::getenv("REMOTE_ADDR");
  if (!profile.any_window || !size || remote ||
      (size->columns >= kColumns && size->rows >= kRows))
    return;
  throw Refused{exit_status::kUsage, "the terminal has " + std::to_string(size->columns) + " x " +
                                         std::to_string(size->rows) + " cells; it needs " +
                                         std::to_string(kColumns) + " x " + std::to_string(kRows)};
}

struct Profile {
  OutputProfile profile;
  std::string typed;  // what came meanwhile, for the program to read first
};

// How an outside event that came before the program ran ends the session, in the words the
// program's own waits use for it.
EndCause CauseOf(LinkEvent event) {
  if (event == LinkEvent::kHangUp) return EndCause::kHangUp;
  if (event == LinkEvent::kInterrupt) return EndCause::kBreak;
  return EndCause::kSignal;
}

// The character set: the option's, else the terminal's answer to the probe, else the
// locale's. None: the line went away or the program was told to stop meanwhile (`ended`
// says which).
std::optional<Profile> ChooseProfile(const std::optional<OutputProfile>& charset, Link& line,
                                     const Terminal& terminal,
                                     LinkEvent& ended) {
  const OutputProfile profile = charset ? *charset : LocaleProfile();
  RefuseTooSmall(terminal, profile);
  if (charset) return Profile{profile, ""};
  ProbeOutcome probe = ProbeCharacterSet(line, kProbeBound);
  if (probe.ended) {
    line.Send("\r\n");  // the probe's own glyph stays above the shell's next line
    ended = *probe.ended;
    return std::nullopt;
  }
  if (probe.profile) {
    try {
      RefuseTooSmall(terminal, *probe.profile);
    } catch (const Refused&) {
      line.Send("\r\x1B[K");  // the probe's own glyph goes before the refusal's line
      line.Drain(std::chrono::milliseconds(250));
      throw;
    }
  }
  return Profile{probe.profile.value_or(profile), std::move(probe.typed)};
}

// Black drawn without an erase's help where the terminal may erase in its own background
// rather than the pen's: every blank cell is then written (2,000 bytes more for the title,
// about 100 for a form after it, whose blanks are black already). Terminals that show code
// page 437 are ANSI-BBS ones, whose erase takes the pen's background, as the page's xterm.js
// does and the local terminals TERM names below; GNU
// screen (by default), rxvt and a caller's UTF-8 terminal that nobody names may not.
Background BackgroundFor(Background asked, const OutputProfile& profile, bool websocket,
                         bool local) {
  if (asked != Background::kBlack || profile.encoding != Encoding::kUtf8 || websocket) return asked;
  const char* term = std::getenv("TERM");
  if (!local || !term) return Background::kBlackEveryCell;
  const std::string_view name = term;
  for (std::string_view known : {"xterm", "linux", "tmux", "vte", "konsole", "alacritty",
                                 "kitty", "foot", "st-", "putty", "mlterm", "wezterm"})
    if (name.starts_with(known)) return Background::kBlack;
  return Background::kBlackEveryCell;
}

int Run(const Settings& settings) {
  const std::optional<DropFile> drop = ReadDropFile(settings.dropfile);
  std::optional<Inbox> inbox = TakeDirectories(settings, drop);
  const LineChoice choice = ChooseLine(settings, drop);
  Terminal terminal(choice.in_fd, choice.out_fd);
  const Clock::time_point start = terminal.Now();
  const SessionRules rules =
      RulesFor(settings, drop, choice.type != &PlainLine(), std::getenv("REMOTE_ADDR") != nullptr,
               start);
  const Session session(rules.idle, rules.time_up, rules.first_key, rules.last_words);
  // Ended before the program ran: the line went away, or was told to stop, meanwhile.
  auto gone = [&](const SysopLog& log, EndCause cause) {
    log.Ended({exit_status::kBreak, cause});
    return exit_status::kBreak;
  };
  Started started = choice.type->start(terminal, {start, settings.origin.value_or("")});
  if (auto* event = std::get_if<LinkEvent>(&started))
    return gone(SysopLog(CallerAddress(choice.in_fd)), CauseOf(*event));
  // A refused WebSocket is a caller who never came: said in the log, ended as a hang-up is.
  if (auto* refused = std::get_if<LineRefused>(&started))
    throw Refused{exit_status::kBreak, refused->reason, refused->forwarded_for};
  Link* line = std::get<std::unique_ptr<Link>>(started).get();
  const SysopLog log(CallerAddress(choice.in_fd, line->ForwardedFor()));
  if (drop && !drop->AnsiCapable()) {
    line->Send("This door needs an ANSI terminal.\r\n");
    LeaveShown(*line, rules.last_words);
    log.Ended({exit_status::kAsciiOnly, EndCause::kRefused});
    return exit_status::kAsciiOnly;
  }
  LinkEvent ended = LinkEvent::kHangUp;
  const std::optional<Profile> profile = ChooseProfile(settings.charset, *line, terminal, ended);
  if (!profile) return gone(log, CauseOf(ended));
  line->SetRestoreBytes(Renderer(profile->profile).RestoreModes());
  ScreenSettings screen = settings.screen;
  screen.background = BackgroundFor(
      settings.screen.background, profile->profile, choice.type->from_web_page,
      choice.type == &PlainLine() && !drop && std::getenv("REMOTE_ADDR") == nullptr);
  return RunProgram(*line, {.profile = profile->profile,
                            .screen = screen,
                            .typed = profile->typed,
                            .limits = &session,
                            .inbox = std::move(inbox),
                            .log = &log});
}

}  // namespace

SessionRules RulesFor(const Settings& settings, const std::optional<DropFile>& drop, bool telnet,
                      bool remote, Clock::time_point start) {
  const bool door = telnet || drop || remote;
  SessionRules rules{settings.idle, door, std::nullopt,
                     door ? Session::kDoorLastWords : Clock::duration::zero()};
  if (!rules.idle && door) rules.idle = Session::kDoorIdle;
  if (drop) {
    rules.time_up = start + std::chrono::minutes(std::clamp(drop->minutes_left, 0, 1'000'000));
  }
  return rules;
}

int Start(const Settings& settings) {
  try {
    return Run(settings);
  } catch (const Refused& refused) {
    std::fprintf(stderr, "zoq-appgen: %s\n", refused.message.c_str());
    // A door's host that relays a terminal shows the caller this line, and redraws its own
    // screen the moment the door ends: the line stays a moment, or until a key.
    if (settings.dropfile && isatty(2) && isatty(0)) {
      pollfd key{0, POLLIN, 0};
      poll(&key, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         Session::kDoorLastWords)
                                         .count()));
    }
    // The sysop hears of it too: a drop file or a line that cannot be served is his to mend.
    LogLine("session from " + CallerAddress(0, refused.forwarded_for) +
            " ended: refused (status " + std::to_string(refused.status) + ")");
    return refused.status;
  }
}

}  // namespace zoq
