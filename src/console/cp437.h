// Code page 437, the character set of every screen, key and file of the program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zoq {

extern const std::array<char32_t, 256> kCp437ToUnicode;

std::optional<std::uint8_t> UnicodeToCp437(char32_t unicode);

void AppendUtf8(std::string& out, char32_t c);
// How many bytes AppendUtf8 appends for `c`.
std::size_t Utf8Length(char32_t c);

// Decodes UTF-8 one byte at a time; malformed input is dropped, never guessed at.
class Utf8Decoder {
 public:
  // True when `byte` completes a character, which is then in `decoded`.
  bool Feed(std::uint8_t byte, char32_t& decoded);

 private:
  int needed_ = 0;
  char32_t value_ = 0;
  char32_t min_ = 0;
};

// Source texts are kept in UTF-8 so that they read like the screen; this turns them into
// CP437 bytes. Throws std::invalid_argument for a character that CP437 lacks.
std::string Cp437FromUtf8(std::string_view utf8);

}  // namespace zoq
