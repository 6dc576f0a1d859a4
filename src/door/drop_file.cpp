/*
 * Turns a drop file's text into a DropFile, or into a message naming the first thing wrong with
 * it. The text is cut into eleven lines before anything is read, so the table of numeric fields
 * can index them without further checks. Number converts each field and the result goes through
 * the field's pointer; the range checks come last.
 */
#include "door/drop_file.h"

#include <charconv>
#include <vector>

#include "line/line_type.h"

namespace zoq {

namespace {

std::optional<int> Number(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so it must have reached the end: " 12 "
  // gives 12, while "12a", a blank line and a number too large for int give none.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::variant<DropFile, std::string> ParseDropFile(std::string_view text) {
  std::vector<std::string_view> lines;
  // Lines past the eleventh are ignored. A last line without a newline still counts, but a final
  // newline starts no further line.
  while (!text.empty() && lines.size() < 11) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  if (lines.size() < 11) {
    return "the drop file has " + std::to_string(lines.size()) + " lines; door32.sys has 11";
  }
  struct Field {
    int line;  // 1-based
    const char* name;
    int* into;
  };
  DropFile drop;
  // The baud rate, the record, the security level and the node must be numbers; nothing reads
  // them, nor the board's name or the caller's real name.
  int line_type = 0, baud = 0, record = 0, security = 0, node = 0;
  const Field numbers[] = {{1, "line type", &line_type},
                           {2, "line handle", &drop.handle},
                           {3, "baud rate", &baud},
                           {5, "user record", &record},
                           {8, "security level", &security},
                           {9, "minutes left", &drop.minutes_left},
                           {10, "emulation", &drop.emulation},
                           {11, "node", &node}};
  for (const Field& field : numbers) {
    auto value = Number(lines[static_cast<std::size_t>(field.line - 1)]);
    if (!value) {
      return "line " + std::to_string(field.line) + " of the drop file (" + field.name +
             ") is not a number";
    }
    *field.into = *value;
  }
  // Zero skips the lookup, because it stands for standard input and output.
  if (line_type != 0 && !LineTypeOfDoor32(line_type)) {
    return "the drop file's line type " + std::to_string(line_type) + " is no kind of line";
  }
  if (drop.emulation < 0 || drop.emulation > 4) return "the drop file's emulation is not 0 to 4";
  drop.line_type = line_type;
  drop.handle_name = lines[6];
  return drop;
}

}  // namespace zoq
