#pragma once

#include <cstdint>
#include <optional>

#include "applications/application.h"
#include "console/console.h"
#include "driver/menu_screen.h"
#include "line/link.h"

namespace zoq {


// Where one key takes the menu from the state of `row`.
struct MenuStep {
  int row;                                            // the state entered next
  std::optional<ApplicationKind> run = std::nullopt;  // Enter on an application row
  bool quit = false;                                  // Enter on "Quit Program"
};
MenuStep MenuTransition(int row, std::uint8_t key);

// The program's main sequence; it ends the program and never returns. `inbox`: where every
// application is kept as well, if anywhere; `log`: who hears of each.
[[noreturn]] void MainLoop(Console& console, const std::optional<Inbox>& inbox,
                           const RunLog* log = nullptr);

// What the program runs with on its line.
struct ProgramSettings {
  OutputProfile profile;
  ScreenSettings screen = {};
  std::string_view typed = {};            // what the line sent before, to be read first
  const SessionLimits* limits = nullptr;  // none: the caller may sit for ever
  std::optional<Inbox> inbox = std::nullopt;
  const RunLog* log = nullptr;  // who hears of each kept application and of the end
};

// The whole program on a line: runs MainLoop and gives back the exit status.
int RunProgram(Link& link, const ProgramSettings& settings);

}  // namespace zoq
