// zoq-appgen: reads its options and the drop file, takes the line, settles telnet and the
// character set with the caller's terminal, and runs the menu.
#include <errno.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

#include "console/charset_probe.h"
#include "console/program_end.h"
#include "console/telnet_link.h"
#include "console/terminal.h"
#include "door.h"
#include "driver/main_loop.h"
#include "options.h"

namespace {

using namespace zoq;

constexpr auto kNegotiationBound = std::chrono::seconds(1);
constexpr auto kProbeBound = std::chrono::milliseconds(1000);
constexpr double kDoorIdleMinutes = 10;

// One clear line on standard error, and the status it ends with.
int Refuse(int status, const std::string& message) {
  std::fprintf(stderr, "zoq-appgen: %s\n", message.c_str());
  return status;
}

// A UTF-8 locale means a modern terminal; anything else is taken for a BBS caller's line.
OutputProfile LocaleProfile() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? OutputProfile::kUtf8
                                                         : OutputProfile::kCp437;
}

bool TooSmall(const Terminal& terminal, OutputProfile profile) {
  auto size = terminal.Size();
  if (profile != OutputProfile::kUtf8 || !size ||
      (size->columns >= kColumns && size->rows >= kRows)) {
    return false;
  }
  std::fprintf(stderr, "zoq-appgen: the terminal has %d x %d cells; it needs %d x %d\n",
               size->columns, size->rows, kColumns, kRows);
  return true;
}

// A directory the program can write in, as an absolute path (the working directory may
// change after it is checked).
std::optional<std::string> UsableDirectory(const std::string& path) {
  char* absolute = realpath(path.c_str(), nullptr);
  if (!absolute) return std::nullopt;
  std::string resolved(absolute);
  std::free(absolute);
  struct stat st {};
  if (stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      access(resolved.c_str(), W_OK | X_OK) != 0) {
    return std::nullopt;
  }
  return resolved;
}

int Run(const Settings& settings) {
  // The drop file first: it says which line to use and who the caller is.
  std::optional<DropFile> drop;
  if (settings.dropfile) {
    std::ifstream in(*settings.dropfile, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) {
      return Refuse(exit_status::kNoInput, "cannot read the drop file " + *settings.dropfile +
                                               ": " + std::strerror(errno));
    }
    auto parsed = ParseDropFile(text.str());
    if (auto* error = std::get_if<std::string>(&parsed)) {
      return Refuse(exit_status::kBadDropFile, *settings.dropfile + ": " + *error);
    }
    drop = std::get<DropFile>(parsed);
  }
  std::optional<Inbox> inbox;
  if (settings.inbox) {
    auto usable = UsableDirectory(*settings.inbox);
    if (!usable) {
      return Refuse(exit_status::kNoInput, "cannot write in the inbox " + *settings.inbox);
    }
    inbox = Inbox{*usable, drop ? drop->handle_name : ""};
  }
  if (settings.directory &&
      (!UsableDirectory(*settings.directory) || chdir(settings.directory->c_str()) != 0)) {
    return Refuse(exit_status::kNoInput, "cannot write in the directory " + *settings.directory);
  }

  // The line: standard input and output, or what the drop file hands over.
  int in_fd = 0, out_fd = 1;
  bool telnet_line = settings.telnet;
  if (drop && drop->line_type != DropFile::LineType::kLocal) {
    struct stat st {};
    if (drop->handle < 0 || fstat(drop->handle, &st) != 0) {
      return Refuse(exit_status::kBadDropFile,
                    "the drop file's line handle " + std::to_string(drop->handle) + " is not open");
    }
    if (drop->line_type == DropFile::LineType::kTelnet) {
      if (!S_ISSOCK(st.st_mode)) {
        return Refuse(
            exit_status::kBadDropFile,
            "the drop file's telnet line handle " + std::to_string(drop->handle) + " is no socket");
      }
      telnet_line = true;
    }
    in_fd = out_fd = drop->handle;
  }

  OutputProfile profile = LocaleProfile();
  if (settings.charset == Charset::kUtf8) profile = OutputProfile::kUtf8;
  if (settings.charset == Charset::kCp437) profile = OutputProfile::kCp437;

  Terminal terminal(in_fd, out_fd);
  const Clock::time_point start = terminal.Now();
  if (TooSmall(terminal, profile)) return exit_status::kUsage;
  Link* line = &terminal;
  std::optional<TelnetLink> telnet;
  if (telnet_line) {
    line = &telnet.emplace(terminal);
    if (telnet->Negotiate(terminal.Now() + kNegotiationBound)) return exit_status::kBreak;
  }
  if (drop && !drop->AnsiCapable()) {
    line->Send("This door needs an ANSI terminal.\r\n");
    return exit_status::kAsciiOnly;
  }
  std::string typed;
  if (settings.charset == Charset::kAuto) {
    ProbeOutcome probe = ProbeCharacterSet(*line, kProbeBound);
    if (probe.ended) {
      line->Send("\r\n");  // the probe's own glyph stays above the shell's next line
      return exit_status::kBreak;
    }
    if (probe.profile) profile = *probe.profile;
    typed = std::move(probe.typed);
    if (TooSmall(terminal, profile)) return exit_status::kUsage;
  }
  terminal.SetRestoreBytes(Renderer(profile).RestoreModes());

  Session session;
  session.inbox = inbox;
  const bool door = telnet_line || drop;
  const double idle = settings.idle_minutes.value_or(door ? kDoorIdleMinutes : 0);
  if (idle > 0) {
    session.limits.idle = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::ratio<60>>(idle));
    const std::string minutes = settings.idle_minutes ? settings.idle_text : "10";
    session.limits.idle_message = "No key for " + minutes + " minutes: goodbye.";
  }
  if (drop) session.limits.time_up = start + std::chrono::minutes(std::max(drop->minutes_left, 0));
  return RunProgram(*line, profile, typed, session, settings.background);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const ParsedOptions options = ParseOptions(args);
  std::fputs(options.out.c_str(), stdout);
  std::fputs(options.error.c_str(), stderr);
  if (!options.settings) return options.status;
  try {
    return Run(*options.settings);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zoq-appgen: %s\n", error.what());
    return exit_status::kUsage;
  }
}
