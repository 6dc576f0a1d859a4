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

enum class ApplicationKind {
#define ZOQ_KIND(kind, form) kind,
#include "applications/kinds.inc"
#undef ZOQ_KIND
};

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

// The kind's row of the menu's picture, as it looks and its colour map: its "[ ]" slot at
// columns 19 to 21 and its words in the box.
struct MenuRow {
  std::string_view glyphs;
  std::string_view colours;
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
  MenuRow menu;
  Picture picture;
  std::span<const AnswerRow> answers;      // the kind's own, read after the personal ones
  int row_after_last_answer;               // the first prompt is written from column 1 of this row
  std::span<const std::string_view> body;  // file lines 12 on, after the personal group
  Note note;
};

#define ZOQ_KIND(kind, form) extern const ApplicationForm form;
#include "applications/kinds.inc"
#undef ZOQ_KIND

struct KindEntry {
  ApplicationKind kind;
  const ApplicationForm* form;
};
// Every kind with its record, in the menu's order.
inline constexpr KindEntry kApplicationKinds[] = {
#define ZOQ_KIND(kind, form) {ApplicationKind::kind, &form},
#include "applications/kinds.inc"
#undef ZOQ_KIND
};

const ApplicationForm& FormOf(ApplicationKind kind);

// The answer's place in reading order, personal ones first, if the kind has one of that name.
std::optional<std::size_t> AnswerIndex(const ApplicationForm& form, std::string_view name);

// `text` with every "{Name}" replaced by what `value` gives for it; a name it knows nothing
// of stays as it is.
std::string FillIn(std::string_view text,
                   const std::function<std::optional<std::string>(std::string_view)>& value);

// "ZOQ-" + suffix + ".APP", in the current directory.
std::string ApplicationFileName(const ApplicationForm& form);

}  // namespace zoq
