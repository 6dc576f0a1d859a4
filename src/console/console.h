// The operations every screen of the program is drawn and read with, and the ends of the
// program. The Screen model changes at once; the terminal is brought up to date only when
// the program is about to wait, so type-ahead costs nothing for screens nobody sees.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/answer.h"
#include "console/keyboard.h"
#include "console/program_end.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "console/session_limits.h"
#include "line/link.h"

namespace zoq {

// What the caller asked of the screens, from the options that change how they look: one
// record that the start-up passes on whole and that a screen asks its console for, so that a
// new such option is its field, its row of the options table and the screen that reads it.
struct ScreenSettings {
  Background background = Background::kTerminal;
};

class Console {
 public:
  static constexpr std::size_t kMaxAnswer = 126;
  // The most typed ahead that is held, decoded or not; past it the line waits.
  static constexpr std::size_t kTypeAhead = kInputBound;

  // `typed`: bytes the line sent before the console started, to be read first.
  Console(Link& link, OutputProfile profile, std::string_view typed = {},
          ScreenSettings screen = {});
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void ClearScreen();
  void MoveCursor(int column, int row);
  void SetTextColour(int colour);
  void WriteText(std::string_view cp437);
  void WriteChar(std::uint8_t c);
  void NewLine();
  // One key; an extended key gives 0, and the next call its scan code.
  std::uint8_t GetKey();
  Answer ReadLine();
  void Pause(int milliseconds);
  // The session's limits, asked at every wait from now on (none: the caller may sit for
  // ever); the idle time counts from here.
  void SetLimits(const SessionLimits* limits);
  // The caller is at the menu, choosing (from now), or has chosen: the session may limit how
  // long he chooses.
  void Choosing(bool choosing);
  // The terminal's own colours from here on, where the program set a background of its own.
  void GiveColoursBack() { renderer_.GiveColoursBack(); }

  // Ends the program with `status`; the screen stays as it is.
  [[noreturn]] void End(int status, EndCause cause = EndCause::kQuit);
  // Writes the run-time error report at the cursor and gives back the exit status.
  int Stop(const RunTimeError& error);

  const Screen& screen() const { return screen_; }
  const ScreenSettings& screen_settings() const { return screen_settings_; }
  std::uint8_t colour() const { return screen_.colour(); }

 private:
  void BeforeWrite();
  void TakeOutsideEvents();
  void TakeOutsideEvent(LinkEvent event);
  void WaitOnce(std::optional<Clock::time_point> deadline);
  void TakeKeys(const std::vector<Key>& keys);
  Key NextKey();
  void Flush();
  bool Stuck();
  [[noreturn]] void HangUp(EndCause cause);
  void Finish(Cursor cursor);
  void Close(Cursor cursor);
  [[noreturn]] void Break();
  [[noreturn]] void LineGone(LinkEvent why);
  void CheckLimits();
  [[noreturn]] void SayGoodbye(const Goodbye& goodbye);
  void LeaveLastWords();

  Link& link_;
  ScreenSettings screen_settings_;
  Screen screen_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::deque<Key> keys_;
  std::optional<std::uint8_t> pending_scan_;
  // Running; Ctrl-Break seen and acted on at the next look; or the terminal given back.
  enum class State { kRunning, kBreakPending, kFinished } state_ = State::kRunning;
  const SessionLimits* limits_ = nullptr;
  KeyTimes key_times_{};
  bool any_key_ = false;  // a key has come, type-ahead included
};

}  // namespace zoq
