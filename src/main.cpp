// zoq-appgen: reads its options, takes the line (standard input and output), settles telnet
// and the character set with the caller's terminal, and runs the menu.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "console/charset_probe.h"
#include "console/program_end.h"
#include "console/telnet_link.h"
#include "console/terminal.h"
#include "driver/main_loop.h"
#include "options.h"

namespace {

using namespace zoq;

constexpr auto kNegotiationBound = std::chrono::seconds(1);
constexpr auto kProbeBound = std::chrono::milliseconds(1000);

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

int Run(const Settings& settings) {
  OutputProfile profile = LocaleProfile();
  if (settings.charset == Charset::kUtf8) profile = OutputProfile::kUtf8;
  if (settings.charset == Charset::kCp437) profile = OutputProfile::kCp437;

  Terminal terminal(0, 1);
  if (TooSmall(terminal, profile)) return exit_status::kUsage;
  Link* line = &terminal;
  TelnetLink telnet(terminal);
  if (settings.telnet) {
    if (!telnet.Negotiate(terminal.Now() + kNegotiationBound)) return exit_status::kBreak;
    line = &telnet;
  }
  std::string typed;
  if (settings.charset == Charset::kAuto) {
    ProbeOutcome probe = ProbeCharacterSet(*line, kProbeBound);
    if (probe.ended) return exit_status::kBreak;
    if (probe.profile) profile = *probe.profile;
    typed = std::move(probe.typed);
    if (TooSmall(terminal, profile)) return exit_status::kUsage;
  }
  terminal.SetRestoreBytes(Renderer(profile).RestoreModes());
  return RunProgram(*line, profile, typed);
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
