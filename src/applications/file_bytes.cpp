/*
 * Builds the application file in memory as one CP437 string from a form, its answers and the phone
 * number. ApplicationFileBytes joins the header, the shared personal lines, the form's own body
 * and the trailer. Both bodies go through AppendBody, whose lookup supplies the text for names in
 * braces, so answers must arrive already in CP437.
 */
#include "applications/file_bytes.h"

#include "board_phone_number.h"
#include "console/cp437.h"

namespace zoq {

namespace {

// File lines 5 to 11, the same for every kind.
// clang-format off
constexpr std::string_view kPersonalBody[] = {
    " ALiAS » {Handle}",
    " ReaL NaME » {RealFirstName}",
    " VOiCE PHoNE » {VoiceNumber}",
    " AGe » {CurrentAge}",
    " CiTY » {City}",
    " STaTE » {State}",
    "{SeparatorLine}",
};
// clang-format on

void AppendLine(std::string& file, std::string_view cp437) {
  file.append(cp437);
  file.append("\r\n");
}

void AppendBody(std::string& file, const ApplicationForm& form,
                std::span<const std::string_view> body, std::span<const Answer> answers) {
  // Gives no value for a name the form lacks or an answer that was not supplied. Checking the size
  // before indexing keeps a short span from being read past its end: with the artist's 14 answers,
  // index 13 is the last that passes.
  auto value = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "SeparatorLine") return SeparatorLine();
    auto index = AnswerIndex(form, name);
    if (!index || *index >= answers.size()) return std::nullopt;
    return answers[*index];
  };
  // The line's own text turned into CP437 first, so that no answer is converted.
  for (std::string_view line : body) AppendLine(file, FillIn(Cp437FromUtf8(line), value));
}

}  // namespace

const BoardPhoneNumber kBoardPhoneNumber{kBoardAreaCode, kBoardExchange, kBoardLineNumber};

std::string FileForm(const BoardPhoneNumber& number) {
  return "[" + std::string(number.area_code) + "]" + std::string(number.exchange) + "\xF9" +
         std::string(number.line_number);
}

std::string NoteForm(const BoardPhoneNumber& number) {
  return std::string(number.area_code) + "\xFA" + std::string(number.exchange) + "\xFA" +
         std::string(number.line_number);
}

std::string SeparatorLine() {
  return Cp437FromUtf8(
      " ·    ──     ───         ─              ────────      ──        ───      ─    ·");
}

std::string ApplicationHeader(const ApplicationForm& form) {
  std::string file;
  AppendLine(file, std::string(22, ' ') + "Zodiac Oracles Quorum [ZoQ]");
  // title_indent must not be negative, as the cast would turn it into a huge count.
  AppendLine(file, std::string(static_cast<std::size_t>(form.title_indent), ' ') +
                       std::string(form.title) + " Application");
  AppendLine(file, "");
  AppendLine(file, SeparatorLine());
  return file;
}

std::string ApplicationTrailer(const ApplicationForm& form, const BoardPhoneNumber& number) {
  const std::string suffix(form.suffix);
  std::string file;
  AppendLine(file, "");
  AppendLine(file,
             "    Thanks for filling out the ZoQ " + std::string(form.title) + " Application");
  // The byte \x10 is the right-pointing triangle in CP437. The space after it ends the escape,
  // which would otherwise take the D of DRX_ as a hex digit.
  AppendLine(file, "    Now rename it with your handle.. (ex. " + ApplicationFileName(form) +
                       " \x10 DRX_" + suffix + ".APP)");
  AppendLine(file, "    and upload it to Hollow of Ember " + FileForm(number) + " from");
  AppendLine(file, "    the matrix command");
  AppendLine(file, "");
  AppendLine(file, "  You'll be voiced within 3 days if you've been accepted..");
  return file;
}

// An artist file has 4 header lines, 7 personal, 10 of body and 7 of trailer, 28 in all. Each body
// ends with its own separator, so none is added between the parts.
std::string ApplicationFileBytes(const ApplicationForm& form, std::span<const Answer> answers,
                                 const BoardPhoneNumber& number) {
  std::string file = ApplicationHeader(form);
  AppendBody(file, form, kPersonalBody, answers);
  AppendBody(file, form, form.body, answers);
  file += ApplicationTrailer(form, number);
  return file;
}

}  // namespace zoq
