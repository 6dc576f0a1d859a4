#pragma once

#include <cstdint>
#include <optional>

#include "applications/application.h"
#include "console/console.h"
#include "console/link.h"

namespace zoq {

constexpr int kFirstMenuRow = 8;
constexpr int kLastMenuRow = 12;

// Where one key takes the menu from the state of `row`.
struct MenuStep {
  int row;                                            // the state entered next
  std::optional<ApplicationKind> run = std::nullopt;  // Enter on an application row
  bool quit = false;                                  // Enter on "Quit Program"
};
MenuStep MenuTransition(int row, std::uint8_t key);

// The program's main sequence; it ends the program and never returns.
[[noreturn]] void MainLoop(Console& console, const std::optional<Inbox>& inbox = std::nullopt);

// What a door's caller is allowed, and where his applications are kept besides.
struct Session {
  WaitLimits limits;
  std::optional<Inbox> inbox;
};

// The whole program on a line: runs MainLoop and gives back the exit status. `typed`: what
// the line sent before the program started, read first.
int RunProgram(Link& link, OutputProfile profile, std::string_view typed = {},
               const Session& session = {}, Background background = Background::kTerminal);

}  // namespace zoq
