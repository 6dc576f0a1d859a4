// Everything about one kind of application, in one record: the form as its picture, where
// its answers are read, the file's words and body, and the note shown after it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/picture.h"

namespace zoq {

// In menu order: the menu's rows 8 to 11.
enum class ApplicationKind { Artist, Member, Courier, DistroSite };

inline constexpr ApplicationKind kApplicationKinds[] = {
    ApplicationKind::Artist, ApplicationKind::Member, ApplicationKind::Courier,
    ApplicationKind::DistroSite};

struct AnswerSlot {
  int column;  // the slot's first dot, where ReadLine starts
  int row;
};

// The six personal answers open every kind: the same slots on rows 2 to 4 of every form, read
// first, and the same file lines 5 to 10, followed by a separator line.
inline constexpr AnswerSlot kPersonalSlots[] = {
    {13, 2}, {22, 3}, {19, 4},  // handle, real first name, voice number
    {57, 2}, {50, 3}, {51, 4},  // age, city, state
};
inline constexpr std::size_t kPersonalAnswers = std::size(kPersonalSlots);

// The note after the first prompt; "{phone}" stands for the board's number in its note form.
struct Note {
  bool empty_line_first;
  std::string_view lines[3];
};

// A body line is its text with "{n}" for answer n (numbered from 1 in reading order, so the
// kind's own answers from 7); "{-}" alone is the separator line.
struct ApplicationForm {
  ApplicationKind kind;
  std::string_view title;   // "Member": header line 2, the trailer's thanks
  int title_indent;         // leading spaces of header line 2
  std::string_view suffix;  // "MEM": the file is "ZOQ-MEM.APP"
  Picture picture;
  // Set right after the clear; otherwise the menu's colour draws the first piece.
  std::optional<int> first_colour;
  std::span<const AnswerSlot> slots;       // the kind's own, read after the personal ones
  int row_after_last_answer;               // the first prompt is written from column 1 of this row
  std::span<const std::string_view> body;  // file lines 12 on, after the personal group
  Note note;
};

extern const ApplicationForm kArtistForm;
extern const ApplicationForm kMemberForm;
extern const ApplicationForm kCourierForm;
extern const ApplicationForm kDistroSiteForm;

const ApplicationForm& FormOf(ApplicationKind kind);

// Every answer of the kind, personal ones first.
std::size_t AnswerCount(const ApplicationForm& form);

// "ZOQ-" + suffix + ".APP", in the current directory.
std::string ApplicationFileName(const ApplicationForm& form);

}  // namespace zoq
