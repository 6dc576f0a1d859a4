/*
 * Answers lookups on the forms and fills their texts. A form is found by scanning the table of
 * kinds, and an answer by scanning its names; FillIn leaves what a name means to its callback.
 * Nothing here keeps state between calls.
 */
#include "applications/kind.h"

namespace zoq {

const ApplicationForm& FormOf(ApplicationKind kind) {
  for (const KindEntry& entry : kApplicationKinds)
    if (entry.kind == kind) return *entry.form;
  return kMemberForm;  // not reached: every kind has its row
}

// Counting runs on from the personal rows into the kind's own, so "Handle" is 0 and the member
// form's "Board1" is 6.
std::optional<std::size_t> AnswerIndex(const ApplicationForm& form, std::string_view name) {
  std::size_t index = 0;
  for (std::span<const AnswerRow> rows :
       {std::span<const AnswerRow>(kPersonalAnswers), form.answers}) {
    for (const AnswerRow& row : rows) {
      if (row.name == name) return index;
      ++index;
    }
  }
  return std::nullopt;
}

std::string FillIn(std::string_view text,
                   const std::function<std::optional<std::string>(std::string_view)>& value) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find('{', at);
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    // Filled-in text is not searched again, so braces inside a value stay as they are.
    if (auto filled = value(name)) {
      out += *filled;
    } else {
      out.append(text.substr(open, close + 1 - open));
    }
    at = close + 1;
  }
  return out;
}

std::string ApplicationFileName(const ApplicationForm& form) {
  return "ZOQ-" + std::string(form.suffix) + ".APP";
}

}  // namespace zoq
