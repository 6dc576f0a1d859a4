#include "console/cp437.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "support/vterm_screen.h"

namespace zoq {
namespace {

TEST(Cp437, EveryCodeRoundTripsThroughUnicodeAndUtf8) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    char32_t u = kCp437ToUnicode[code];
    EXPECT_TRUE(seen.insert(u).second)
        << "two codes share U+" << std::hex << static_cast<std::uint32_t>(u);
    ASSERT_EQ(UnicodeToCp437(u), code);
    std::string utf8;
    AppendUtf8(utf8, u);
    EXPECT_EQ(Cp437FromUtf8(utf8), std::string(1, static_cast<char>(code))) << code;
  }
}

// Against an independent reference: Python's cp437 codec, kept as a fixture. The codec gives
// the 33 control codes as controls, where the program shows the PC's glyphs for them (checked
// above to be distinct) and 00h as an empty cell; every other code is the codec's, both ways.
TEST(Cp437, TheTableIsTheCodecsBothWays) {
  std::ifstream fixture(testing::FixturePath("cp437_codec.txt"));
  std::string line;
  int codes = 0;
  while (std::getline(fixture, line)) {
    if (line.empty() || line[0] == '#') continue;
    const int code = std::stoi(line.substr(0, 2), nullptr, 16);
    const auto reference = static_cast<char32_t>(std::stoul(line.substr(3), nullptr, 16));
    ++codes;
    if (reference < 0x20 || reference == 0x7F) {
      if (code > 0) {
        EXPECT_GE(kCp437ToUnicode[code], 0x20u) << code;  // 00h: an empty cell
      }
      continue;
    }
    EXPECT_EQ(kCp437ToUnicode[code], reference) << std::hex << code;
    EXPECT_EQ(UnicodeToCp437(reference), code) << std::hex << code;
  }
  EXPECT_EQ(codes, 256);
}

TEST(Cp437, TheProgramsOwnGlyphsHaveTheirBytes) {
  struct Case {
    const char* utf8;
    unsigned char cp437;
  } cases[] = {{"─", 0xC4}, {"∙", 0xF9}, {"·", 0xFA}, {"»", 0xAF}, {"►", 0x10},
               {"■", 0xFE}, {"Æ", 0x92}, {"∩", 0xEF}, {"ε", 0xEE}, {"Ü", 0x9A},
               {"Γ", 0xE2}, {"ƒ", 0x9F}, {"É", 0x90}, {"τ", 0xE7}, {"φ", 0xED},
               {"Φ", 0xE8}, {"┼", 0xC5}, {"├", 0xC3}, {"┤", 0xB4}, {"┘", 0xD9}};
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437FromUtf8(c.utf8), std::string(1, static_cast<char>(c.cp437))) << c.utf8;
  }
  EXPECT_THROW(Cp437FromUtf8("€"), std::invalid_argument);
}

TEST(Utf8Decoder, DropsMalformedInputAndResynchronises) {
  struct Case {
    std::string bytes;
    std::u32string decoded;
  } cases[] = {
      {"a\xC3\xA9z", U"a\u00E9z"},
      {"\xC0\xAF"
       "b",
       U"b"},  // overlong
      {"\xE2\x94"
       "c",
       U"c"},  // cut short by an ASCII byte
      {"\xED\xA0\x80"
       "d",
       U"d"},  // a surrogate
      {"\xFF\xFE"
       "e",
       U"e"},  // bytes that start nothing
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
  };
  for (const Case& c : cases) {
    Utf8Decoder decoder;
    std::u32string out;
    for (char ch : c.bytes) {
      char32_t u;
      if (decoder.Feed(static_cast<std::uint8_t>(ch), u)) out.push_back(u);
    }
    EXPECT_EQ(out, c.decoded);
  }
}

}  // namespace
}  // namespace zoq
