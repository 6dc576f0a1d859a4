/*
 * Runs a session from the decisions through the menu to its exit status. MainLoop shows the
 * decisions once, then alternates between the menu and the chosen application; it has no return,
 * so each session ends by an exception that RunProgram turns into a status and, where a log is
 * set, a log entry.
 */
#include "driver/main_loop.h"

#include "console/colour.h"
#include "driver/decision_screen.h"
#include "driver/menu_screen.h"

namespace zoq {

namespace {

constexpr std::uint8_t kMarker = 0xF9;  // "∙"

// Entering a state takes the marker from both neighbouring slots and draws it in its own.
void EnterMenuState(Console& console, int row) {
  console.SetTextColour(colour::kBlack);
  if (row > kFirstMenuRow) {
    console.MoveCursor(kMarkerColumn, row - 1);
    console.WriteChar(' ');
  }
  if (row < kQuitRow) {
    console.MoveCursor(kMarkerColumn, row + 1);
    console.WriteChar(' ');
  }
  console.SetTextColour(colour::kLightGreen);
  console.MoveCursor(kMarkerColumn, row);
  console.WriteChar(kMarker);
}

}  // namespace

// Touches no screen and keeps no state. The 0 before an arrow's scan code falls to the default and
// leaves the row alone; the next byte moves it, stopping at the first row and the quit row.
MenuStep MenuTransition(int row, std::uint8_t key) {
  // Whole bytes, no folding of case: an arrow's scan code arrives as "H" or "P" after its 0.
  switch (key) {
    case '2':
    case 'P': return {row < kQuitRow ? row + 1 : row};
    case '8':
    case 'H': return {row > kFirstMenuRow ? row - 1 : row};
    case '\r':
      if (row == kQuitRow) return {row, std::nullopt, true};
      if (row < kFirstMenuRow || row > kQuitRow) return {row};
      return {row, kApplicationKinds[row - kFirstMenuRow].kind};
    default: return {row};
  }
}

void MainLoop(Console& console, const std::optional<Inbox>& inbox, const RunLog* log) {
  ShowDecisions(console, inbox, log);
  for (;;) {
    DrawMenuScreen(console);
    // On only while the menu waits: it goes off before an application runs and on again once the
    // menu is redrawn.
    console.Choosing(true);
    int row = kFirstMenuRow;
    for (;;) {
      EnterMenuState(console, row);
      const std::uint8_t key = console.GetKey();
      const MenuStep step = MenuTransition(row, key);
      if (step.quit) {
        console.GiveColoursBack();  // the shell gets its own screen back, not a black one
        console.ClearScreen();
        console.SetTextColour(colour::kLightGrey);
        console.End(exit_status::kQuit);
      }
      if (step.run) {
        console.Choosing(false);
        RunApplication(console, *step.run, inbox, log);
        break;
      }
      row = step.row;
    }
  }
}

// The inner try lies within the console's lifetime, because Stop still needs it after a run-time
// error. The outer one also catches a ProgramEnd thrown while the console is being made or
// stopped.
int RunProgram(Link& link, const ProgramSettings& settings) {
  try {
    Console console(link, settings.profile, settings.typed, settings.screen);
    console.SetLimits(settings.limits);
    try {
      MainLoop(console, settings.inbox, settings.log);
    } catch (const RunTimeError& error) {
      const int status = console.Stop(error);
      if (settings.log && settings.log->ended) settings.log->ended({status, EndCause::kRunTimeError});
      return status;
    }
  } catch (const ProgramEnd& end) {
    if (settings.log && settings.log->ended) settings.log->ended(end);
    return end.status;
  }
}

}  // namespace zoq
