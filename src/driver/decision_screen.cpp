/*
 * Tells a caller what the sysop decided on his applications, one full screen for each decision.
 * ShowDecisions picks those filed under the caller's handle, vouched for and not yet marked shown;
 * for each, DrawDecision paints a fixed frame and writes the title, date, verdict and note into
 * it. The order is draw, wait for a key, write the mark, tell the log, so a caller who goes away
 * at the screen leaves no mark and meets the decision again next time. The mark is a file beside
 * the decisions; nothing is remembered in memory.
 */
#include "driver/decision_screen.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "applications/decision.h"
#include "applications/kind.h"
#include "console/colour.h"
#include "console/cp437.h"
#include "console/picture.h"

namespace zoq {

namespace {

// Twenty-five rows of 80 columns in UTF-8, where a frame character takes several bytes but one
// column: count characters, not bytes, when editing. DrawDecision reads an entry for each row up
// to kRows and pairs it with the entry of the same index in kDecisionColours.
constexpr std::string_view kDecisionPicture[] = {
    "                                                                                ",
    "                      Application Coded by » The Umbra                          ",
    "                                                                                ",
    "                          ZoQ Application Generator                             ",
    "                                                                                ",
    "                                                                                ",
    "          ┌────────────   ─  ·      · ──     ────────────────────────┐          ",
    "          │                                                          │          ",
    "          │                                                          │          ",
    "          │                                                          │          ",
    "          │                                                          │          ",
    "          │                                                          │          ",
    "          │                                                          │          ",
    "          │                                                          │          ",
    "          │                                                          │          ",
    "          │                                                          │          ",
    "          │                                                          │          ",
    "          │                                                          │          ",
    "          └ ───   ───── ───────── ── ─────   ── ── ──────────────────┘          ",
    "                                                                                ",
    "                            Press any key to go on.                             ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
};

// One character for each column of the picture's row. A row of dots alone is skipped when drawing,
// so text added to such a row of the picture stays unseen until its colours are filled in here.
constexpr std::string_view kDecisionColours[] = {
    "................................................................................",
    "......................f1888888888.f1888.88.1.f18.8881f..........................",
    "................................................................................",
    "..........................bb9.f1111111111.f11111111.............................",
    "................................................................................",
    "................................................................................",
    "..........faaaaaaaaaaaa...2..2......2.22.....2222222222222222aaaaaaaaf..........",
    "..........a..........................................................a..........",
    "..........a..........................................................a..........",
    "..........a..........................................................a..........",
    "..........a..........................................................a..........",
    "..........a..........................................................a..........",
    "..........2..........................................................2..........",
    "..........2..........................................................2..........",
    "..........2..........................................................2..........",
    "..........2..........................................................2..........",
    "..........2..........................................................2..........",
    "..........2..........................................................2..........",
    "..........f.aaa...aaaaa.222222222.22.22222...22.22.2222222222aaaaaaaaf..........",
    "................................................................................",
    "............................f8888.888.888.88.88.888.............................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
};

// Columns and rows count from 1. The frame's sides stand in columns 11 and 70, which leaves two
// blank columns on either side of the text.
constexpr int kTextColumn = 14;
constexpr int kTextWidth = 54;  // columns 14 to 67, inside the frame
// All of these lie between the frame's top at row 7 and its bottom at row 19. The note takes rows
// 13 to 16; a seventh note row would overwrite the bottom edge.
constexpr int kWhatRow = 9, kDecidedRow = 10, kNoteLabelRow = 12, kFirstNoteRow = 13;
constexpr int kNoteRows = 4;

// The note in lines of the frame's width: broken between words where four lines hold it so,
// else wherever a line is full.
std::vector<std::string> NoteLines(const std::string& cp437) {
  // Counts one byte as one column, so the note must be in code page 437 already: in UTF-8 an
  // accented letter would count twice. An empty note gives no lines.
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < cp437.size()) {
    const std::size_t space = cp437.find(' ', at);
    const std::string word = cp437.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? cp437.size() : space + 1;
    // The 1 is the joining space: after 49 columns a word of 4 makes 54 and fits, while a word of
    // 5 starts the next line.
    if (!line.empty() && line.size() + 1 + word.size() > static_cast<std::size_t>(kTextWidth)) {
      lines.push_back(line);
      line.clear();
    }
    // Two spaces in a row give an empty word between them, which keeps the second space within a
    // line and vanishes at the start of one.
    line += (line.empty() ? "" : " ") + word;
    // Runs only for a word longer than a whole line, which the test above has put on a line of its
    // own: 60 letters become a full line of 54 and a rest of 6, which the next word may join.
    while (line.size() > static_cast<std::size_t>(kTextWidth)) {
      lines.push_back(line.substr(0, kTextWidth));
      line.erase(0, kTextWidth);
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (lines.size() <= static_cast<std::size_t>(kNoteRows)) return lines;
  // Wrapping between words wasted too much room, so the note is cut afresh every 54 bytes: five
  // words of 40 letters wrap to five lines, but with their spaces they are 204 bytes and fill
  // four. Whatever lies beyond 216 bytes is dropped.
  lines.clear();
  for (std::size_t i = 0; i < cp437.size(); i += kTextWidth) lines.push_back(cp437.substr(i, kTextWidth));
  lines.resize(std::min<std::size_t>(lines.size(), kNoteRows));
  return lines;
}

// An unknown suffix is its own title, so the sentence still names something. The result may then
// point into the argument, whose string has to outlive it.
std::string_view TitleOf(std::string_view suffix) {
  for (const KindEntry& entry : kApplicationKinds)
    if (entry.form->suffix == suffix) return entry.form->title;
  return suffix;
}

// `filed` is in seconds since the epoch and is shown as a day in the program's local time zone.
void DrawDecision(Console& console, const Decision& decision, std::int64_t filed) {
  console.ClearScreen();
  for (int row = 1; row <= kRows; ++row) {
    if (kDecisionColours[row - 1].find_first_not_of('.') == std::string_view::npos) continue;
    console.MoveCursor(1, row);
    PaintRow(console, kDecisionPicture[row - 1], kDecisionColours[row - 1]);
  }
  // Stays empty if the time has no local date; the sentence then ends after "of".
  char date[16] = "";
  const time_t when = static_cast<time_t>(filed);
  struct tm local {};
  if (localtime_r(&when, &local)) strftime(date, sizeof date, "%Y-%m-%d", &local);
  console.MoveCursor(kTextColumn, kWhatRow);
  console.SetTextColour(colour::kLightGrey);
  console.WriteText("Your ");
  console.SetTextColour(colour::kWhite);
  console.WriteText(Cp437FromUtf8(TitleOf(decision.suffix)));
  console.SetTextColour(colour::kLightGrey);
  console.WriteText(std::string(" application of ") + date);
  console.MoveCursor(kTextColumn, kDecidedRow);
  console.WriteText(decision.accepted ? "has been " : "has ");
  console.SetTextColour(decision.accepted ? colour::kLightGreen : colour::kLightRed);
  console.WriteText(decision.accepted ? "ACCEPTED" : "NOT been accepted");
  console.SetTextColour(colour::kLightGrey);
  console.WriteText(".");
  if (!decision.note.empty()) {
    console.MoveCursor(kTextColumn, kNoteLabelRow);
    console.WriteText("The sysop's note:");
    console.SetTextColour(colour::kLightMagenta);
    int row = kFirstNoteRow;
    // Converted before it is broken, since the widths are counted in bytes. At most four lines
    // come back, so the last is on row 16.
    for (const std::string& line : NoteLines(Cp437FromUtf8(decision.note))) {
      console.MoveCursor(kTextColumn, row++);
      console.WriteText(line);
    }
  }
  // Rests the cursor just after the prompt, whose full stop is in column 51; move both together.
  console.MoveCursor(52, 21);
}

}  // namespace

void ShowDecisions(Console& console, const std::optional<Inbox>& inbox, const RunLog* log) {
  if (!inbox || !inbox->tell_decisions || inbox->drop_handle.empty() || *inbox->directory < 0)
    return;
  if (SafeFileName(inbox->drop_handle).empty()) return;
  // The decisions are compared with this form of the handle, not the drop file's spelling; the
  // vouching check, the mark and the log use it too.
  const std::string handle = InboxHandle("", inbox->drop_handle);
  const int decisions = OpenDecisions(*inbox->directory, false);
  if (decisions < 0) return;
  struct Closed {
    int fd;
    ~Closed() { close(fd); }
  } closed{decisions};  // a hang-up or Ctrl-C at the screen ends the program from GetKey
  for (const Decision& decision : ReadDecisions(decisions)) {
    if (decision.handle != handle ||
        DecisionFileExists(decisions, decision.identity + ".shown"))
      continue;
    // Only where the BBS vouched for the handle it was filed under, and that handle is his.
    if (!VouchedFor(decisions, decision.identity, handle)) continue;
    // The identity's second part: when the application was written.
    const std::int64_t filed =
        std::strtoll(decision.identity.c_str() + decision.identity.find('.') + 1, nullptr, 10);
    // The number read for `filed` ends at the first character that is no digit. An identity
    // without a dot is read from its start, as npos + 1 wraps to 0.
    DrawDecision(console, decision, filed);
    // Left unread, the second byte would dismiss the next decision unseen, or move the menu's
    // marker as an "H" or "P".
    if (console.GetKey() == 0) (void)console.GetKey();  // an extended key's second byte
    // Written only after the key: GetKey leaves by an exception when the session ends, and an
    // earlier mark would hide a decision the caller may not have read.
    WriteDecisionFile(decisions, decision.identity + ".shown", handle + "\n");
    if (log && log->decision_shown)
      log->decision_shown(decision.suffix, handle, decision.application, decision.accepted);
  }
}

}  // namespace zoq
