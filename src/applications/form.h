// What the four kinds of application share in shape: a form kept as its picture, the answer
// slots in reading order, and the file body as lines with the answers' places marked.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "applications/application.h"
#include "console/picture.h"

namespace zoq {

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

// A body line is its text with "{n}" for answer n (numbered from 1 in reading order, so the
// kind's own answers from 7); "{-}" alone is the separator line.
struct ApplicationForm {
  ApplicationKind kind;
  Picture picture;
  std::span<const AnswerSlot> slots;       // the kind's own, read after the personal ones
  int row_after_last_answer;               // the first prompt is written from column 1 of this row
  std::span<const std::string_view> body;  // file lines 12 on, after the personal group
};

// Clears the screen and paints the form, each row ended by NewLine.
void DrawForm(Console& console, const ApplicationForm& form);
// Reads every answer at its slot, puts the cursor below the form and writes the file.
void RecordApplication(Console& console, const ApplicationForm& form);

}  // namespace zoq
