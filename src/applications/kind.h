// Everything about one kind of application, in one record: the form as its picture, its
// answers by name and where each is read, the file's words and body, and the note after it.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/picture.h"

namespace zoq {

enum class ApplicationKind { Artist, Member, Courier, DistroSite };

struct AnswerSlot {
  int column;  // the slot's first dot, where ReadLine starts
  int row;
};

// One answer: the name the file's body and the tests know it by, and its slot on the form.
struct AnswerRow {
  std::string_view name;
  AnswerSlot slot;
};

// The six personal answers open every kind: the same slots on rows 2 to 4 of every form, read
// first, and the same file lines 5 to 10, followed by a separator line.
inline constexpr AnswerRow kPersonalAnswers[] = {
    {"Handle", {13, 2}},     {"RealFirstName", {22, 3}}, {"VoiceNumber", {19, 4}},
    {"CurrentAge", {57, 2}}, {"City", {50, 3}},          {"State", {51, 4}},
};

// The note after the first prompt.
struct Note {
  bool empty_line_first;
  std::string_view lines[3];
};

// The texts of the body and the note name what stands in them in braces: an answer
// ("{Handle}"), the board's number ("{BoardPhoneNumber}"), or, as a whole line, the separator
// line ("{SeparatorLine}").
struct ApplicationForm {
  std::string_view name;    // "member", "distro_site": the kind in words (its fixtures' stem)
  std::string_view title;   // "Member": header line 2, the trailer's thanks
  int title_indent;         // leading spaces of header line 2
  std::string_view suffix;  // "MEM": the file is "ZOQ-MEM.APP"
  Picture picture;
  std::span<const AnswerRow> answers;      // the kind's own, read after the personal ones
  int row_after_last_answer;               // the first prompt is written from column 1 of this row
  std::span<const std::string_view> body;  // file lines 12 on, after the personal group
  Note note;
};

extern const ApplicationForm kArtistForm;
extern const ApplicationForm kMemberForm;
extern const ApplicationForm kCourierForm;
extern const ApplicationForm kDistroSiteForm;

// Every kind with its record, in the menu's order, from row 8 down, Quit Program below the
// last: a fifth kind is one more row here (and a row of the menu's picture).
struct KindEntry {
  ApplicationKind kind;
  int menu_row;  // the menu row that chooses it
  const ApplicationForm* form;
};
inline constexpr KindEntry kApplicationKinds[] = {
    {ApplicationKind::Artist, 8, &kArtistForm},
    {ApplicationKind::Member, 9, &kMemberForm},
    {ApplicationKind::Courier, 10, &kCourierForm},
    {ApplicationKind::DistroSite, 11, &kDistroSiteForm},
};
static_assert([] {
  int row = kApplicationKinds[0].menu_row;
  for (const KindEntry& entry : kApplicationKinds)
    if (entry.menu_row != row++) return false;
  return kApplicationKinds[0].menu_row == 8;
}(), "the kinds' menu rows follow each other from row 8");

const ApplicationForm& FormOf(ApplicationKind kind);
// The kind the menu's `row` chooses, if any.
std::optional<ApplicationKind> KindAtMenuRow(int row);

// Every answer of the kind, personal ones first.
std::size_t AnswerCount(const ApplicationForm& form);
// The answer's place in reading order, personal ones first, if the kind has one of that name.
std::optional<std::size_t> AnswerIndex(const ApplicationForm& form, std::string_view name);

// `text` with every "{Name}" replaced by what `value` gives for it; a name it knows nothing
// of stays as it is.
std::string FillIn(std::string_view text,
                   const std::function<std::optional<std::string>(std::string_view)>& value);

// "ZOQ-" + suffix + ".APP", in the current directory.
std::string ApplicationFileName(const ApplicationForm& form);

}  // namespace zoq
