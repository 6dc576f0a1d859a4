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

// A body line is its text with "{n}" for answer n (numbered from 1 in reading order);
// "{-}" alone is the separator line.
struct ApplicationForm {
  ApplicationKind kind;
  Picture picture;
  std::span<const AnswerSlot> slots;
  int row_after_last_answer;  // the first prompt is written from column 1 of this row
  std::span<const std::string_view> body;
};

// Clears the screen and paints the form, each row ended by NewLine.
void DrawForm(Console& console, const ApplicationForm& form);
// Reads every answer at its slot, puts the cursor below the form and writes the file.
void RecordApplication(Console& console, const ApplicationForm& form);
// The whole file for these answers, as CloseApplicationFile would write it.
std::string BuildApplicationFile(const ApplicationForm& form, const std::vector<Answer>& answers);

}  // namespace zoq
