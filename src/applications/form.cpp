#include "applications/form.h"

#include <stdexcept>

#include "applications/application_file.h"
#include "console/cp437.h"

namespace zoq {

namespace {

ApplicationFile FillApplicationFile(const ApplicationForm& form,
                                    const std::vector<Answer>& answers) {
  ApplicationFile file = OpenApplicationFile(form.kind);
  WriteApplicationHeader(file, form.kind);
  for (std::string_view line : form.body) {
    if (line == "{-}") {
      WriteApplicationLine(file, SeparatorLine());
      continue;
    }
    std::string text = Cp437FromUtf8(line);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '{') {
        out.push_back(text[i]);
        continue;
      }
      std::size_t close = text.find('}', i);
      std::size_t number = std::stoul(text.substr(i + 1, close - i - 1));
      out += answers.at(number - 1);
      i = close;
    }
    WriteApplicationLine(file, out);
  }
  WriteApplicationTrailer(file, form.kind);
  return file;
}

}  // namespace

void DrawForm(Console& console, const ApplicationForm& form) {
  console.ClearScreen();
  PaintPicture(console, form.picture);
}

void RecordApplication(Console& console, const ApplicationForm& form) {
  std::vector<Answer> answers;
  for (const AnswerSlot& slot : form.slots) {
    console.MoveCursor(slot.column, slot.row);
    answers.push_back(console.ReadLine());
  }
  console.MoveCursor(1, form.row_after_last_answer);
  ApplicationFile file = FillApplicationFile(form, answers);
  CloseApplicationFile(file);
}

std::string BuildApplicationFile(const ApplicationForm& form, const std::vector<Answer>& answers) {
  return FillApplicationFile(form, answers).bytes;
}

}  // namespace zoq
