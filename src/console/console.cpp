#include "console/console.h"

#include <cstdio>
#include <vector>

namespace zoq {

namespace {

// How long an ending waits for a line that takes nothing before it gives up on it.
constexpr auto kPatience = std::chrono::milliseconds(250);

}  // namespace

Console::Console(Link& link, OutputProfile profile, std::string_view typed, ScreenSettings screen)
    : link_(link), screen_settings_(screen), renderer_(profile, screen.background),
      decoder_(profile.encoding) {
  std::vector<Key> keys;
  decoder_.Feed(typed, link_.Now(), keys);
  TakeKeys(keys);
}

Console::~Console() {
  if (state_ == State::kFinished) return;
  try {
    Finish(Cursor::kBelow);  // an unexpected end: still give the terminal back
  } catch (...) {
  }
}

void Console::ClearScreen() {
  BeforeWrite();
  screen_.Clear();
}

void Console::MoveCursor(int column, int row) { screen_.MoveCursor(column, row); }

void Console::SetTextColour(int colour) {
  if (colour >= 0 && colour <= 15) screen_.SetColour(static_cast<std::uint8_t>(colour));
}

void Console::WriteText(std::string_view cp437) {
  BeforeWrite();
  screen_.Write(cp437);
}

void Console::WriteChar(std::uint8_t c) {
  BeforeWrite();
  screen_.Put(c);
}

void Console::NewLine() {
  BeforeWrite();
  screen_.NewLine();
}

void Console::Choosing(bool choosing) {
  if (choosing) {
    key_times_.choosing_since = link_.Now();
    key_times_.applying_since.reset();
  } else {
    key_times_.choosing_since.reset();
    key_times_.applying_since = link_.Now();
  }
}

Key Console::NextKey() {
  TakeOutsideEvents();
  if (state_ == State::kBreakPending) Break();
  if (!any_key_ && !key_times_.waiting_for_first) key_times_.waiting_for_first = link_.Now();
  while (keys_.empty()) {
    WaitOnce(std::nullopt);
    if (state_ == State::kBreakPending) Break();
  }
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

std::uint8_t Console::GetKey() {
  TakeOutsideEvents();
  if (state_ == State::kBreakPending) Break();
  if (pending_scan_) {
    std::uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  Key key = NextKey();
  if (key.code == 0) pending_scan_ = key.scan;
  return key.code;
}

Answer Console::ReadLine() {
  Answer line;
  auto rub_out = [&] {
    line.pop_back();
    // The cursor never goes back to an earlier row: a wrapped character stays visible.
    if (screen_.column() > 1) screen_.MoveCursor(screen_.column() - 1, screen_.row());
    int column = screen_.column(), row = screen_.row();
    WriteChar(' ');
    screen_.MoveCursor(column, row);
  };
  auto type = [&](std::uint8_t c) {
    if (c >= 0x20 && line.size() < kMaxAnswer) {
      line.push_back(static_cast<char>(c));
      WriteChar(c);
    }
  };
  pending_scan_.reset();  // a scan code left over is no character
  for (;;) {
    const Key next = NextKey();
    const std::uint8_t key = next.code;
    if (key == 0) {
      // An extended key is ignored, but Esc followed at once by a byte is both keys.
      if (next.after_esc) {
        while (!line.empty()) rub_out();
        type(next.after_esc);
      }
    } else if (key == keys::kEnter) {
      NewLine();
      return line;
    } else if (key == keys::kBackspace) {
      if (!line.empty()) rub_out();
    } else if (key == keys::kEsc) {
      while (!line.empty()) rub_out();
    } else {
      type(key);
    }
  }
}

void Console::Pause(int milliseconds) {
  TakeOutsideEvents();
  const Clock::time_point deadline = link_.Now() + std::chrono::milliseconds(milliseconds);
  do {
    WaitOnce(deadline);
  } while (link_.Now() < deadline);
}

void Console::SetLimits(const SessionLimits* limits) {
  limits_ = limits;
  key_times_.last_key = link_.Now();
}

void Console::CheckLimits() {
  if (!limits_) return;
  if (auto goodbye = limits_->Over(link_.Now(), key_times_)) SayGoodbye(*goodbye);
}

// The session is over: said on a line of its own below the cursor, then ended as at a
// hang-up, with the terminal given back and no file written. A reader who takes nothing is
// not told.
void Console::SayGoodbye(const Goodbye& goodbye) {
  keys_.clear();
  if (Stuck()) {
    Finish(Cursor::kBelow);
    throw ProgramEnd{exit_status::kBreak, EndCause::kLimit, goodbye.cause};
  }
  screen_.NewLine();
  screen_.EraseToEndOfRow();  // nothing of the form beside the words
  screen_.Write(goodbye.words);
  screen_.NewLine();
  Close(Cursor::kBelow);
  LeaveLastWords();
  throw ProgramEnd{exit_status::kBreak, EndCause::kLimit, goodbye.cause};
}

// Where the session's host redraws its own screen the moment the program ends, the words of
// the end would be gone before anyone read them.
void Console::LeaveLastWords() {
  if (limits_) LeaveShown(link_, limits_->LastWords());
}

void Console::End(int status, EndCause cause) {
  if (Stuck()) HangUp(cause);
  Close(Cursor::kWhereLeft);
  throw ProgramEnd{status, cause};
}

// Whether the line still holds an earlier frame and takes nothing of it for a while.
bool Console::Stuck() { return link_.Unsent() > 0 && !link_.Drain(kPatience); }

// A session whose reader has stopped reading: nobody is there to read a last word.
void Console::HangUp(EndCause cause) {
  Finish(Cursor::kBelow);
  throw ProgramEnd{exit_status::kBreak, cause};
}

int Console::Stop(const RunTimeError& error) {
  if (Stuck()) {
    Finish(Cursor::kBelow);
    return error.number;
  }
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.", error.number,
                error.segment, error.offset);
  screen_.Write(report);
  screen_.Put('\r');
  screen_.Put('\n');
  Close(Cursor::kWhereLeft);
  LeaveLastWords();
  return error.number;
}

// Ctrl-Break and the ends of the line act at every screen write.
void Console::BeforeWrite() {
  TakeOutsideEvents();
  if (state_ == State::kBreakPending) Break();
}

void Console::TakeOutsideEvents() {
  while (auto event = link_.Pending()) TakeOutsideEvent(*event);
}

void Console::TakeOutsideEvent(LinkEvent event) {
  switch (event) {
    case LinkEvent::kInterrupt: state_ = State::kBreakPending; break;
    case LinkEvent::kRepaint:
      renderer_.Invalidate();  // repainted whole at the next flush
      break;
    case LinkEvent::kHangUp:
    case LinkEvent::kTerminate: LineGone(event);
    case LinkEvent::kInput:
    case LinkEvent::kTimeout:
    case LinkEvent::kDrained: break;
  }
}

void Console::WaitOnce(std::optional<Clock::time_point> deadline) {
  Flush();
  std::optional<Clock::time_point> until = deadline;
  auto sooner = [&](std::optional<Clock::time_point> t) {
    if (t && (!until || *t < *until)) until = t;
  };
  sooner(decoder_.Deadline());
  if (limits_) sooner(limits_->Deadline(key_times_));
  const std::size_t held = keys_.size() + decoder_.held();
  const std::size_t room = held < kTypeAhead ? kTypeAhead - held : 0;
  std::string input;
  std::vector<Key> keys;
  const LinkEvent event = link_.Wait(until, room, input);
  if (event == LinkEvent::kInput) {
    decoder_.Feed(input, link_.Now(), keys);
  } else if (event == LinkEvent::kDrained) {
    // the line took the frame it had: the next flush sends what changed since
  } else if (event == LinkEvent::kTimeout) {
    decoder_.Expire(link_.Now(), keys);
  } else {
    TakeOutsideEvent(event);
  }
  TakeKeys(keys);
  CheckLimits();
}

void Console::TakeKeys(const std::vector<Key>& keys) {
  if (!keys.empty()) {
    key_times_.last_key = link_.Now();
    key_times_.waiting_for_first.reset();
    any_key_ = true;
  }
  for (const Key& key : keys) {
    if (key.code == keys::kCtrlC) {
      state_ = State::kBreakPending;  // Ctrl-Break, wherever in the type-ahead it stands
      continue;
    }
    // Ctrl-L paints the whole screen anew at the next flush; to the menu it is a key too.
    if (key.code == keys::kCtrlL) renderer_.Invalidate();
    keys_.push_back(key);
  }
}

// The screen is a frame, not a queue: while the line has not taken the last one, nothing more
// is sent, and once it has, one difference brings it up to date.
void Console::Flush() {
  if (link_.Unsent() > 0) return;
  std::string bytes = renderer_.Render(screen_);
  if (bytes.empty()) return;
  if (!link_.Send(bytes)) LineGone(LinkEvent::kHangUp);
  link_.SetRestoreBytes(renderer_.Teardown(screen_, Cursor::kBelow));
}

// The last frame and the terminal given back, sent together in the fewest bytes.
void Console::Close(Cursor cursor) {
  if (link_.Unsent() > 0) {
    Finish(cursor);
    return;
  }
  state_ = State::kFinished;
  link_.Send(renderer_.Ending(screen_, cursor));
  link_.Drain(kPatience);
}

void Console::Finish(Cursor cursor) {
  state_ = State::kFinished;
  link_.Send(renderer_.Teardown(screen_, cursor));
  link_.Drain(kPatience);
}

void Console::Break() {
  keys_.clear();
  pending_scan_.reset();
  if (Stuck()) HangUp(EndCause::kBreak);
  screen_.Write("^C");
  screen_.Put('\r');
  screen_.Put('\n');
  End(exit_status::kBreak, EndCause::kBreak);
}

// Nothing more is drawn, but the terminal gets its modes back wherever the output still
// takes them (a hang-up of the input alone, SIGHUP from outside); the line waits briefly.
void Console::LineGone(LinkEvent why) {
  if (state_ != State::kFinished) Finish(Cursor::kBelow);
  throw ProgramEnd{exit_status::kBreak,
                   why == LinkEvent::kTerminate ? EndCause::kSignal : EndCause::kHangUp};
}

}  // namespace zoq
