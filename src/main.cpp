// zoq-appgen: starts the console on standard input and output and runs the menu.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>

#include "console/program_end.h"
#include "console/terminal.h"
#include "driver/main_loop.h"

int main() {
  using namespace zoq;
  std::setlocale(LC_CTYPE, "");
  // A UTF-8 locale means a modern terminal; anything else is taken for a BBS caller's line.
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  const OutputProfile profile = utf8 ? OutputProfile::kUtf8 : OutputProfile::kCp437;
  try {
    Terminal terminal(0, 1);
    terminal.SetRestoreBytes(Renderer(profile).RestoreModes());
    if (auto size = terminal.Size();
        utf8 && size && (size->columns < kColumns || size->rows < kRows)) {
      std::fprintf(stderr, "zoq-appgen: the terminal has %d x %d cells; it needs %d x %d\n",
                   size->columns, size->rows, kColumns, kRows);
      return exit_status::kUsage;
    }
    return RunProgram(terminal, profile);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zoq-appgen: %s\n", error.what());
    return exit_status::kUsage;
  }
}
