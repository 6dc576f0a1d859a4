#include "applications/application.h"

#include <string>

#include "applications/file_bytes.h"
#include "applications/file_store.h"
#include "console/colour.h"
#include "console/cp437.h"
#include "console/picture.h"

namespace zoq {

namespace {

// Written from column 1, its blanks in white over whatever stood there.
constexpr std::string_view kPromptGlyphs[] = {"                             ■■■Press Enter■■■"};
constexpr std::string_view kPromptColours[] = {"ffffffffffffffffffffffffffffff91bbbbbbbbbbb19f"};

}  // namespace

void RunApplication(Console& console, ApplicationKind kind, const std::optional<Inbox>& inbox) {
  const ApplicationForm& form = FormOf(kind);
  DrawForm(console, form);
  RecordApplication(form, ReadAnswers(console, form), inbox);
  PressEnterPrompt(console);
  ShowNote(console, form);
  PressEnterPrompt(console);
}

void DrawForm(Console& console, const ApplicationForm& form) {
  console.ClearScreen();
  if (form.first_colour) console.SetTextColour(*form.first_colour);
  PaintPicture(console, form.picture);
}

std::vector<Answer> ReadAnswers(Console& console, const ApplicationForm& form) {
  std::vector<Answer> answers;
  for (std::span<const AnswerSlot> slots :
       {std::span<const AnswerSlot>(kPersonalSlots), form.slots}) {
    for (const AnswerSlot& slot : slots) {
      console.MoveCursor(slot.column, slot.row);
      answers.push_back(console.ReadLine());
    }
  }
  console.MoveCursor(1, form.row_after_last_answer);
  return answers;
}

void RecordApplication(const ApplicationForm& form, const std::vector<Answer>& answers,
                       const std::optional<Inbox>& inbox) {
  const std::string bytes = ApplicationFileBytes(form, answers, kBoardPhoneNumber);
  ReplaceFile(ApplicationFileName(form), bytes);
  if (inbox) {
    CreateNewFile(inbox->directory, InboxName(answers.front(), inbox->drop_handle, form.suffix),
                  bytes);
  }
}

void PressEnterPrompt(Console& console) {
  PaintRow(console, kPromptGlyphs[0], kPromptColours[0]);
  (void)console.ReadLine();  // whatever is typed is only a way to say Enter
}

void ShowNote(Console& console, const ApplicationForm& form) {
  console.SetTextColour(colour::kLightMagenta);
  if (form.note.empty_line_first) console.NewLine();
  for (std::string_view line : form.note.lines) {
    std::string text = Cp437FromUtf8(line);
    if (auto at = text.find("{phone}"); at != std::string::npos) {
      text.replace(at, 7, NoteForm(kBoardPhoneNumber));
    }
    console.WriteText(text);
    console.NewLine();
  }
}

}  // namespace zoq
