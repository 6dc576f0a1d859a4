/*
 * Takes one application from screen to file. RecordApplication reads the answers into one vector,
 * and WriteBody copies the body lines with the answers put where the numbered marks stand.
 * Personal slots and lines go before the kind's own in both passes, so a mark's number is the
 * answer's place in reading order. RecordApplication does not paint the form: DrawForm has to come
 * first.
 */
#include "applications/form.h"

#include <initializer_list>

#include "applications/application_file.h"
#include "console/cp437.h"

namespace zoq {

namespace {

// File lines 5 to 11, the same for every kind.
// clang-format off
constexpr std::string_view kPersonalBody[] = {
    " ALiAS » {1}",
    " ReaL NaME » {2}",
    " VOiCE PHoNE » {3}",
    " AGe » {4}",
    " CiTY » {5}",
    " STaTE » {6}",
    "{-}",
};
// clang-format on

void WriteBody(ApplicationFile& file, std::span<const std::string_view> body,
               const std::vector<Answer>& answers) {
  for (std::string_view line : body) {
    if (line == "{-}") {
      WriteApplicationLine(file, SeparatorLine());
      continue;
    }
    // Only the fixed text is converted and searched for marks; an answer goes in as read, so a
    // typed brace stays a brace.
    std::string text = Cp437FromUtf8(line);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '{') {
        out.push_back(text[i]);
        continue;
      }
      std::size_t close = text.find('}', i);
      // Marks count from 1: "{3}" takes answers.at(2), which throws past the last answer.
      std::size_t number = std::stoul(text.substr(i + 1, close - i - 1));
      out += answers.at(number - 1);
      i = close;
    }
    WriteApplicationLine(file, out);
  }
}

}  // namespace

void DrawForm(Console& console, const ApplicationForm& form) {
  console.ClearScreen();
  PaintPicture(console, form.picture);
}

void RecordApplication(Console& console, const ApplicationForm& form) {
  std::vector<Answer> answers;
  for (std::span<const AnswerSlot> slots :
       {std::span<const AnswerSlot>(kPersonalSlots), form.slots}) {
    for (const AnswerSlot& slot : slots) {
      console.MoveCursor(slot.column, slot.row);
      answers.push_back(console.ReadLine());
    }
  }
  console.MoveCursor(1, form.row_after_last_answer);
  // Opened only now, so a run that ends among the answers has begun no file.
  ApplicationFile file = OpenApplicationFile(form.kind);
  WriteApplicationHeader(file, form.kind);
  WriteBody(file, kPersonalBody, answers);
  WriteBody(file, form.body, answers);
  WriteApplicationTrailer(file, form.kind);
  CloseApplicationFile(file);
}

}  // namespace zoq
