// Writing a file whole or not at all, the one way every file of the program reaches the disk.
// A failure throws RunTimeError with the program's error number; it never leaves a
// half-written file, and never costs what stood under the name before.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zoq {

// Replaces `name` (in the current directory, or a path) with a file holding `bytes`: written
// beside it under a temporary name, flushed to disk and renamed over it. A replaced file
// keeps its permission bits, less set-user-ID, set-group-ID and sticky. Where the directory
// refuses a new file but the file itself is writable, the file is rewritten in place
// instead, as the program always did: that one case is not whole or nothing.
void ReplaceFile(const std::string& name, std::string_view bytes);

// Removes the temporary files of `name` that a killed run left in `directory`, once they are
// old enough (ten minutes) that no run can still be writing them; ReplaceFile does so for its
// own name.
void RemoveStaleTemporaries(const std::string& directory, const std::string& name);

// Stores `bytes` in the directory open as `directory` (negative: the error its opening met,
// negated, which this fails with) under `base_name`, or where that is
// taken under the first free one of "NAME-2.EXT", "NAME-3.EXT", ... (found from one reading
// of the directory); never replaces anything, so writers at the same moment each keep their
// own. The file is made unnamed (where the file system cannot, under a temporary name) and
// linked under its name once whole and flushed, with the permission bits `mode`, so no name
// ever holds an empty or short file. Gives back the name used.
std::string CreateNewFile(int directory, const std::string& base_name, std::string_view bytes,
                          mode_t mode);

// Where a failure happened: the report's first group of digits.
namespace file_operation {
constexpr std::uint16_t kCheck = 1;    // looking at what has the name already
constexpr std::uint16_t kCreate = 2;   // creating the new file
constexpr std::uint16_t kWrite = 3;    // writing it (the offset is the file's line)
constexpr std::uint16_t kFlush = 4;    // flushing it to disk
constexpr std::uint16_t kClose = 5;    // closing it
constexpr std::uint16_t kReplace = 6;  // renaming or linking it under its name
constexpr std::uint16_t kRewrite = 7;  // rewriting the file in place, where no new file may be made
}  // namespace file_operation

// The program's error number for a failed file operation's errno.
int FileErrorNumber(int error);

}  // namespace zoq
