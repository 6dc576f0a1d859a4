#include "applications/application.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "applications/decision.h"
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

void RunApplication(Console& console, ApplicationKind kind, const std::optional<Inbox>& inbox,
                    const RunLog* log) {
  const ApplicationForm& form = FormOf(kind);
  DrawForm(console, form);
  RecordApplication(form, ReadAnswers(console, form), inbox, log);
  PressEnterPrompt(console);
  ShowNote(console, form);
  PressEnterPrompt(console);
}

void DrawForm(Console& console, const ApplicationForm& form) {
  console.ClearScreen();
  PaintPicture(console, form.picture);
}

std::vector<Answer> ReadAnswers(Console& console, const ApplicationForm& form) {
  std::vector<Answer> answers;
  for (std::span<const AnswerRow> rows :
       {std::span<const AnswerRow>(kPersonalAnswers), form.answers}) {
    for (const AnswerRow& row : rows) {
      console.MoveCursor(row.slot.column, row.slot.row);
      answers.push_back(console.ReadLine());
    }
  }
  console.MoveCursor(1, form.row_after_last_answer);
  return answers;
}

namespace {

// An application filed under the drop file's handle is marked so beside the inbox: its caller
// may be told the sysop's decision on it at a later call. A mark that cannot be made costs
// only that.
void Vouch(int inbox, const std::string& name, const std::string& handle) {
  struct stat st {};
  if (fstatat(inbox, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  const int decisions = OpenDecisions(inbox, true);
  if (decisions < 0) return;
  WriteDecisionFile(decisions, Identity(st) + ".vouched", handle + "\n");
  close(decisions);
}

// Readable by the sysop's group, never by everyone. Each application is kept under a name of
// its own, a session's corrected one too: a name once kept is never replaced, not even by
// the session that kept it (the sysop may have archived it and another caller taken it).
void KeepInInbox(const Inbox& inbox, const ApplicationForm& form,
                 const std::vector<Answer>& answers, const std::string& bytes,
                 const RunLog* log) {
  const std::string handle = InboxHandle(answers.front(), inbox.drop_handle);
  try {
    const std::string name =
        CreateNewFile(*inbox.directory, InboxName(answers.front(), inbox.drop_handle, form.suffix),
                      bytes, 0640);
    if (log && log->kept) log->kept(form.suffix, handle, name);
    if (!inbox.drop_handle.empty()) Vouch(*inbox.directory, name, handle);
  } catch (const RunTimeError& error) {
    if (log && log->not_kept) log->not_kept(form.suffix, error.number);
  }
}

}  // namespace

void RecordApplication(const ApplicationForm& form, const std::vector<Answer>& answers,
                       const std::optional<Inbox>& inbox, const RunLog* log) {
  const std::string bytes = ApplicationFileBytes(form, answers, kBoardPhoneNumber);
  // The inbox first: a kind's file that cannot be written (its run-time error is still the
  // report) must not cost the application. An inbox that cannot take it is the sysop's to
  // hear of; the caller's application is in the kind's file, and his session goes on.
  if (inbox) KeepInInbox(*inbox, form, answers, bytes, log);
  // Temporaries that any kind's killed run left here go too, once old enough.
  for (const KindEntry& entry : kApplicationKinds)
    if (entry.form != &form) RemoveStaleTemporaries(".", ApplicationFileName(*entry.form));
  ReplaceFile(ApplicationFileName(form), bytes);
}

void PressEnterPrompt(Console& console) {
  PaintRow(console, kPromptGlyphs[0], kPromptColours[0]);
  (void)console.ReadLine();  // whatever is typed is only a way to say Enter
}

void ShowNote(Console& console, const ApplicationForm& form) {
  console.SetTextColour(colour::kLightMagenta);
  if (form.note.empty_line_first) console.NewLine();
  auto value = [](std::string_view name) -> std::optional<std::string> {
    if (name == "BoardPhoneNumber") return NoteForm(kBoardPhoneNumber);
    return std::nullopt;
  };
  for (std::string_view line : form.note.lines) {
    console.WriteText(FillIn(Cp437FromUtf8(line), value));
    console.NewLine();
  }
}

}  // namespace zoq
