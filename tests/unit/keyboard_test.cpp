/*
 * Feeds byte strings to KeyDecoder at invented times and compares the keys it returns, so no test
 * sleeps or reads a real clock. Feed takes bytes with their arrival time, Deadline tells when an
 * unfinished sequence runs out, and Expire settles that sequence once the time has come. The
 * kSequences table is run twice, first whole and then cut at each inner byte. The later tests
 * cover the 150 ms silence limit, the length bound and the two character encodings.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace zoq {
namespace {

using std::chrono::milliseconds;
// An arbitrary zero point; the tests only add offsets to it, which makes the 149 and 150 ms
// boundaries exact.
const Clock::time_point kStart{};

// The decoder comes in by reference, so a prefix left pending by one call is completed or timed
// out by the next. Without a time argument the bytes arrive at kStart.
std::vector<Key> Decode(KeyDecoder& decoder, std::string_view bytes,
                        Clock::time_point now = kStart) {
  std::vector<Key> keys;
  decoder.Feed(bytes, now, keys);
  return keys;
}

Key C(std::uint8_t c) { return Key::Char(c); }
Key X(std::uint8_t scan) { return Key::Extended(scan); }

struct Case {
  const char* name;
  // A std::string because some rows contain NUL and are built with an explicit length; a bare
  // literal would end at the NUL.
  std::string bytes;
  // Keys in order of arrival; an empty list means the bytes must be swallowed without a trace.
  std::vector<Key> keys;
};

// What xterm, the Linux console, rxvt and BBS terminals send, and the PC keys they mean.
const std::vector<Case> kSequences = {
    {"up CSI", "\x1B[A", {X(0x48)}},
    {"down CSI", "\x1B[B", {X(0x50)}},
    {"right CSI", "\x1B[C", {X(0x4D)}},
    {"left CSI", "\x1B[D", {X(0x4B)}},
    {"up SS3", "\x1BOA", {X(0x48)}},
    {"down SS3", "\x1BOB", {X(0x50)}},
    {"shift up", "\x1B[1;2A", {X(0x48)}},
    {"ctrl up", "\x1B[1;5A", {X(0x8D)}},
    {"alt down", "\x1B[1;3B", {X(0xA0)}},
    {"ctrl right", "\x1B[1;5C", {X(0x74)}},
    {"home xterm", "\x1B[H", {X(0x47)}},
    {"end xterm", "\x1B[F", {X(0x4F)}},
    {"home SS3", "\x1BOH", {X(0x47)}},
    {"home vt220", "\x1B[1~", {X(0x47)}},
    {"home rxvt", "\x1B[7~", {X(0x47)}},
    {"end vt220", "\x1B[4~", {X(0x4F)}},
    {"end BBS", "\x1B[K", {X(0x4F)}},
    {"insert", "\x1B[2~", {X(0x52)}},
    {"insert BBS", "\x1B[@", {X(0x52)}},
    {"delete", "\x1B[3~", {X(0x53)}},
    {"ctrl delete", "\x1B[3;5~", {X(0x93)}},
    {"page up", "\x1B[5~", {X(0x49)}},
    {"page down", "\x1B[6~", {X(0x51)}},
    {"page up BBS", "\x1B[V", {X(0x49)}},
    {"page down BBS", "\x1B[U", {X(0x51)}},
    {"F1 xterm", "\x1BOP", {X(0x3B)}},
    {"F4 xterm", "\x1BOS", {X(0x3E)}},
    {"shift F1", "\x1B[1;2P", {X(0x54)}},
    {"F1 vt220", "\x1B[11~", {X(0x3B)}},
    {"F1 linux", "\x1B[[A", {X(0x3B)}},
    {"F5 linux", "\x1B[[E", {X(0x3F)}},
    {"F5 xterm", "\x1B[15~", {X(0x3F)}},
    {"F5 BBS", "\x1BOt", {X(0x3F)}},
    {"F10 BBS", "\x1BOx", {X(0x44)}},
    {"F6", "\x1B[17~", {X(0x40)}},
    {"F10", "\x1B[21~", {X(0x44)}},
    {"F11", "\x1B[23~", {X(0x85)}},
    {"F12", "\x1B[24~", {X(0x86)}},
    {"alt F12", "\x1B[24;3~", {X(0x8C)}},
    {"shift tab", "\x1B[Z", {X(0x0F)}},
    {"alt m", "\x1Bm", {Key::EscThen(0x32, 'm')}},
    {"alt M", "\x1BM", {Key::EscThen(0x32, 'M')}},
    {"alt 1",
     "\x1B"
     "1",
     {Key::EscThen(0x78, '1')}},
    {"esc and a byte with no alt key", "\x1B!", {Key::EscThen(0, '!')}},
    {"the probe's answer, never a key", "\x1B[25;2R", {}},
    {"the probe's answer from a 24-row window, never a key", "\x1B[24;3R", {}},
    {"shift F3 is still a key", "\x1B[1;2R", {X(0x56)}},
    {"mouse report swallowed", "\x1B[<0;10;5M", {}},
    {"private reply swallowed", "\x1B[?1;2c", {}},
    {"unknown tilde swallowed", "\x1B[99~", {}},
    {"the longest sequence, 32 bytes", "\x1B[1;" + std::string(26, '0') + "2A", {X(0x48)}},
    {"a byte longer: dropped at its bound", "\x1B[1;" + std::string(27, '0') + "2A", {C('A')}},
    {"enter CR", "\r", {C(0x0D)}},
    {"enter LF", "\n", {C(0x0D)}},
    {"enter CR LF", "\r\n", {C(0x0D)}},
    {"enter CR NUL", std::string("\r\0", 2), {C(0x0D)}},
    {"two enters", "\r\r", {C(0x0D), C(0x0D)}},
    {"LF CR is two", "\n\r", {C(0x0D), C(0x0D)}},
    {"backspace DEL", "\x7F", {C(0x08)}},
    {"backspace BS", "\b", {C(0x08)}},
    {"stray NUL dropped", std::string("a\0b", 3), {C('a'), C('b')}},
    {"ctrl c", "\x03", {C(0x03)}},
    {"ctrl z", "\x1A", {C(0x1A)}},
    {"esc esc then a",
     "\x1B\x1B"
     "a",
     {C(0x1B), Key::EscThen(0x1E, 'a')}},
    {"ctrl c cuts a sequence", "\x1B[1\x03", {C(0x03)}},
    {"a sequence then text", "\x1B[Ahi", {X(0x48), C('h'), C('i')}},
};

TEST(KeyDecoder, KnowsTheKeysTerminalsSend) {
  for (const Case& c : kSequences) {
    // A new decoder for each row, since state carries over: after the "enter CR" row, the LF of
    // "enter LF" would be taken as the second half of CR LF and give no key.
    KeyDecoder decoder(Encoding::kUtf8);
    EXPECT_EQ(Decode(decoder, c.bytes), c.keys) << c.name;
    EXPECT_FALSE(decoder.Deadline()) << c.name << " left something pending";
  }
}

TEST(KeyDecoder, GivesTheSameKeysWhenALineSplitsThemAtAnyByte) {
  for (const Case& c : kSequences) {
    // Starts at 1 and stops before the end so both parts hold at least one byte; rows of one byte
    // are skipped.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder decoder(Encoding::kUtf8);
      auto keys = Decode(decoder, c.bytes.substr(0, cut), kStart);
      // 149 ms is the longest whole-millisecond gap that still joins the parts. For CR LF cut
      // after the CR, Enter is already out and the late LF must still add nothing.
      auto rest = Decode(decoder, c.bytes.substr(cut), kStart + milliseconds(149));
      keys.insert(keys.end(), rest.begin(), rest.end());
      EXPECT_EQ(keys, c.keys) << c.name << " cut after " << cut;
    }
  }
}

TEST(KeyDecoder, ALoneEscIsEscOnlyAfter150MillisecondsOfSilence) {
  KeyDecoder decoder(Encoding::kUtf8);
  EXPECT_TRUE(Decode(decoder, "\x1B").empty());
  ASSERT_TRUE(decoder.Deadline());
  EXPECT_EQ(*decoder.Deadline(), kStart + milliseconds(150));

  std::vector<Key> keys;
  decoder.Expire(kStart + milliseconds(149), keys);
  EXPECT_TRUE(keys.empty()) << "one millisecond under: still waiting";
  // The limit is inclusive: exactly 150 ms of silence is enough.
  decoder.Expire(kStart + milliseconds(150), keys);
  EXPECT_EQ(keys, std::vector<Key>{C(0x1B)});
  EXPECT_FALSE(decoder.Deadline());
}

TEST(KeyDecoder, ABytePastTheThresholdStartsAfresh) {
  KeyDecoder under(Encoding::kUtf8);
  Decode(under, "\x1B");
  EXPECT_EQ(Decode(under, "[A", kStart + milliseconds(149)), std::vector<Key>{X(0x48)});

  KeyDecoder at(Encoding::kUtf8);
  Decode(at, "\x1B");
  // Expire is not called here, so Feed itself must settle the overdue Esc before it takes the new
  // bytes, which then count as plain text.
  EXPECT_EQ(Decode(at, "[A", kStart + milliseconds(150)),
            (std::vector<Key>{C(0x1B), C('['), C('A')}));
}

TEST(KeyDecoder, TheSilenceIsCountedFromTheLastByte) {
  KeyDecoder decoder(Encoding::kUtf8);
  Decode(decoder, "\x1B", kStart);
  Decode(decoder, "[", kStart + milliseconds(100));
  // 100 + 150 = 250: the second byte restarts the wait. The "B" at 240 ms is far beyond the first
  // byte's limit but only 140 ms after the "[", so it still completes Down.
  EXPECT_EQ(*decoder.Deadline(), kStart + milliseconds(250));
  EXPECT_EQ(Decode(decoder, "B", kStart + milliseconds(240)), std::vector<Key>{X(0x50)});
}

TEST(KeyDecoder, AnAbandonedPrefixIsAltKeyOrNothing) {
  struct Abandoned {
    std::string bytes;
    // With nothing after it, "[" or "O" following Esc becomes the scan code of an Alt key. Once
    // parameters have come, as in "12;", no such reading is left and the prefix vanishes.
    std::vector<Key> keys;
  } cases[] = {{"\x1B[", {X(0x1A)}}, {"\x1BO", {X(0x18)}}, {"\x1B[12;", {}}};
  for (const auto& c : cases) {
    KeyDecoder decoder(Encoding::kUtf8);
    Decode(decoder, c.bytes);
    std::vector<Key> keys;
    decoder.Expire(kStart + milliseconds(150), keys);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(KeyDecoder, AnEndlessSequenceIsDroppedNotWaitedFor) {
  KeyDecoder decoder(Encoding::kUtf8);
  auto keys = Decode(decoder, "\x1B[" + std::string(100, '1') + "xy");
  // Only the last key is checked: the digits beyond the length bound may come out as text, but
  // typing after them must get through.
  EXPECT_EQ(keys.back(), C('y'));
  EXPECT_FALSE(decoder.Deadline());
}

TEST(KeyDecoder, Utf8TextIsMappedToCp437AndWhatItLacksIsIgnored) {
  KeyDecoder decoder(Encoding::kUtf8);
  // Seven characters give four keys; the euro sign, the smiling face and the house give none, and
  // the x after them shows that decoding goes on.
  EXPECT_EQ(Decode(decoder, "é»∙€☺⌂x"), (std::vector<Key>{C(0x82), C(0xAF), C(0xF9), C('x')}));
}

TEST(KeyDecoder, Cp437BytesAreCharactersAsTheyAre) {
  KeyDecoder decoder(Encoding::kCp437);
  // The first three codes are those the UTF-8 test gets from multi-byte characters; here each byte
  // is a key by itself, 0xFF included.
  EXPECT_EQ(Decode(decoder, "\x82\xAF\xF9\xFF"),
            (std::vector<Key>{C(0x82), C(0xAF), C(0xF9), C(0xFF)}));
}

}  // namespace
}  // namespace zoq
