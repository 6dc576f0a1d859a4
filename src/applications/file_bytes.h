// The application file's bytes, from the kind's record and the answers alone: CP437, every
// line ended by CR LF, no end-of-file mark. Pure; writing them is file_store's.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "applications/kind.h"
#include "console/answer.h"

namespace zoq {

// The board's dial-up number, in three parts shown exactly as set.
struct BoardPhoneNumber {
  std::string_view area_code;
  std::string_view exchange;
  std::string_view line_number;
};

// The number set when the program is built.
extern const BoardPhoneNumber kBoardPhoneNumber;

std::string FileForm(const BoardPhoneNumber& number);  // "[AAA]EEE∙LLLL"
std::string NoteForm(const BoardPhoneNumber& number);  // "AAA·EEE·LLLL"

std::string SeparatorLine();  // CP437, without its line end

// Lines 1 to 4, and the seven lines after the body, each with its CR LF.
std::string ApplicationHeader(const ApplicationForm& form);
std::string ApplicationTrailer(const ApplicationForm& form, const BoardPhoneNumber& number);

// The whole file for `answers`, one per slot in reading order.
std::string ApplicationFileBytes(const ApplicationForm& form, std::span<const Answer> answers,
                                 const BoardPhoneNumber& number);

}  // namespace zoq
