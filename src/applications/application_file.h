// The application file: its name, header, separator line, trailer and the safe way it is
// written. CP437, every line ended by CR LF, no end-of-file mark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "applications/application.h"

namespace zoq {

std::string_view FileSuffix(ApplicationKind kind);      // "ANSI", "MEM", "COUR", "DIST"
std::string_view KindTitle(ApplicationKind kind);       // "ANSi/VGA", "Member", ...
std::string ApplicationFileName(ApplicationKind kind);  // "ZOQ-" suffix ".APP"

// The board's dial-up number, set when the program is built.
std::string BoardPhoneNumberFileForm();  // "[AAA]EEE∙LLLL"
std::string BoardPhoneNumberNoteForm();  // "AAA·EEE·LLLL"

std::string SeparatorLine();  // CP437, without its line end

// The file is built in memory and reaches the disk only whole, at CloseApplicationFile.
struct ApplicationFile {
  ApplicationKind kind;
  std::string bytes;
  int lines = 0;
};

ApplicationFile OpenApplicationFile(ApplicationKind kind);
void WriteApplicationHeader(ApplicationFile& file, ApplicationKind kind);
void WriteApplicationLine(ApplicationFile& file, std::string_view cp437);
void WriteApplicationTrailer(ApplicationFile& file, ApplicationKind kind);
// Writes a new file beside the old one, flushes it to disk and renames it over the kind's
// name, so a failure leaves the earlier application as it was. Throws RunTimeError.
void CloseApplicationFile(ApplicationFile& file);

// Where in the closing a failure happened: the report's first group of digits.
namespace file_operation {
constexpr std::uint16_t kCheck = 1;    // looking at what has the name already
constexpr std::uint16_t kCreate = 2;   // creating the new file
constexpr std::uint16_t kWrite = 3;    // writing it (the offset is the file's line)
constexpr std::uint16_t kFlush = 4;    // flushing it to disk
constexpr std::uint16_t kClose = 5;    // closing it
constexpr std::uint16_t kReplace = 6;  // renaming it over the kind's name
}  // namespace file_operation

// The program's error number for a failed file operation's errno.
int FileErrorNumber(int error);

}  // namespace zoq
