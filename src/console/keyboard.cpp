#include "console/keyboard.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zoq {

namespace {

// Longest escape sequence taken as a key; anything longer is garbage and is dropped.
constexpr std::size_t kMaxSequence = 32;

struct ModifiedKey {
  std::uint8_t plain, ctrl, alt;  // Shift gives the plain scan code, as on a PC
};

// The Ctrl and Alt forms of each key, as a PC keyboard gives them.
constexpr ModifiedKey kUpKey{scan::kUp, 0x8D, 0x98};
constexpr ModifiedKey kDownKey{scan::kDown, 0x91, 0xA0};
constexpr ModifiedKey kRightKey{scan::kRight, 0x74, 0x9D};
constexpr ModifiedKey kLeftKey{scan::kLeft, 0x73, 0x9B};
constexpr ModifiedKey kHomeKey{scan::kHome, 0x77, 0x97};
constexpr ModifiedKey kEndKey{scan::kEnd, 0x75, 0x9F};
constexpr ModifiedKey kPgUpKey{scan::kPgUp, 0x84, 0x99};
constexpr ModifiedKey kPgDnKey{scan::kPgDn, 0x76, 0xA1};
constexpr ModifiedKey kInsKey{scan::kIns, 0x92, 0xA2};
constexpr ModifiedKey kDelKey{scan::kDel, 0x93, 0xA3};

// Function keys F1 to F12: plain, Shift, Ctrl and Alt scan codes.
struct FunctionKey {
  std::uint8_t plain, shift, ctrl, alt;
};
// clang-format off
constexpr std::array<FunctionKey, 12> kFunctionKeys = {{
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
}};
// clang-format on

// Alt+letter scan codes, A to Z, as a PC keyboard gives them.
constexpr std::array<std::uint8_t, 26> kAltLetters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// xterm's modifier parameter is 1 + (Shift 1, Alt 2, Ctrl 4).
Key Modified(const ModifiedKey& key, int modifier) {
  int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) return Key::Extended(key.ctrl);
  if (bits & 2) return Key::Extended(key.alt);
  return Key::Extended(key.plain);
}

Key Function(int number, int modifier) {
  const FunctionKey& f = kFunctionKeys[number - 1];
  int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) return Key::Extended(f.ctrl);
  if (bits & 2) return Key::Extended(f.alt);
  if (bits & 1) return Key::Extended(f.shift);
  return Key::Extended(f.plain);
}

std::optional<Key> AltKey(std::uint8_t c) {
  if (std::isalpha(c)) return Key::Extended(kAltLetters[std::toupper(c) - 'A']);
  if (c >= '1' && c <= '9')
    return Key::Extended(static_cast<std::uint8_t>(scan::kAlt1 + (c - '1')));
  if (c == '0') return Key::Extended(scan::kAlt0);
  if (c == '-') return Key::Extended(scan::kAltMinus);
  if (c == '=') return Key::Extended(scan::kAltEquals);
  return std::nullopt;
}

// The final bytes that mean the same after ESC [ and after ESC O: arrows, Home, End, F1-F4.
std::optional<Key> CursorOrPfKey(std::uint8_t final_byte, int modifier) {
  switch (final_byte) {
    case 'A': return Modified(kUpKey, modifier);
    case 'B': return Modified(kDownKey, modifier);
    case 'C': return Modified(kRightKey, modifier);
    case 'D': return Modified(kLeftKey, modifier);
    case 'H': return Modified(kHomeKey, modifier);
    case 'F': return Modified(kEndKey, modifier);
    case 'P': return Function(1, modifier);
    case 'Q': return Function(2, modifier);
    case 'R': return Function(3, modifier);
    case 'S': return Function(4, modifier);
    default: return std::nullopt;
  }
}

// Keys for ESC O x (SS3): xterm's cursor and F1-F4 keys, and the BBS terminals' F5-F10.
std::optional<Key> Ss3Key(std::uint8_t final_byte, int modifier) {
  if (auto key = CursorOrPfKey(final_byte, modifier)) return key;
  switch (final_byte) {
    case 't': return Function(5, modifier);
    case 'u': return Function(6, modifier);
    case 'v': return Function(7, modifier);
    case 'l': return Function(8, modifier);
    case 'w': return Function(9, modifier);
    case 'x': return Function(10, modifier);
    case 'M': return Key::Char(keys::kEnter);  // keypad Enter
    default: return std::nullopt;
  }
}

// Keys for ESC [ number ~ (the VT220 forms that xterm, the Linux console and rxvt send).
std::optional<Key> TildeKey(int number, int modifier) {
  if (number >= 11 && number <= 15) return Function(number - 10, modifier);  // F1-F5
  if (number >= 17 && number <= 21) return Function(number - 11, modifier);  // F6-F10
  if (number == 23 || number == 24) return Function(number - 12, modifier);  // F11, F12
  switch (number) {
    case 1: return Modified(kHomeKey, modifier);
    case 7: return Modified(kHomeKey, modifier);  // rxvt
    case 2: return Modified(kInsKey, modifier);
    case 3: return Modified(kDelKey, modifier);
    case 4: return Modified(kEndKey, modifier);
    case 8: return Modified(kEndKey, modifier);  // rxvt
    case 5: return Modified(kPgUpKey, modifier);
    case 6: return Modified(kPgDnKey, modifier);
    default: return std::nullopt;
  }
}

// ESC [ params final: the parameters as numbers (an empty one is 0).
std::vector<int> Parameters(std::string_view params) {
  std::vector<int> numbers{0};
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 9999);
    } else {
      return {};  // private markers and the like: not a key
    }
  }
  return numbers;
}

std::optional<Key> CsiKey(std::string_view params, std::uint8_t final_byte) {
  std::vector<int> numbers = Parameters(params);
  if (numbers.empty()) return std::nullopt;
  // The terminal's answer to the character-set probe, however late: on row 25, or the last
  // row of a smaller window, so it is no modified F3 (those say row 1).
  if (final_byte == 'R' && numbers.size() == 2 && numbers[0] >= 2) return std::nullopt;
  int modifier = numbers.size() > 1 ? numbers[1] : 1;
  if (auto key = CursorOrPfKey(final_byte, modifier)) return key;
  switch (final_byte) {
    case 'K': return Modified(kEndKey, modifier);   // BBS terminals' End
    case '@': return Modified(kInsKey, modifier);   // BBS terminals' Ins
    case 'V': return Modified(kPgUpKey, modifier);  // BBS terminals' PgUp
    case 'U': return Modified(kPgDnKey, modifier);  // BBS terminals' PgDn
    case 'Z': return Key::Extended(scan::kShiftTab);
    case '~': return TildeKey(numbers[0], modifier);
    default: return std::nullopt;
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, Clock::time_point now, std::vector<Key>& keys) {
  Expire(now, keys);
  for (char ch : bytes) FeedByte(static_cast<std::uint8_t>(ch), keys);
  if (!bytes.empty()) last_byte_ = now;
}

std::optional<Clock::time_point> KeyDecoder::Deadline() const {
  if (sequence_.empty()) return std::nullopt;
  return last_byte_ + kEscTimeout;
}

void KeyDecoder::Expire(Clock::time_point now, std::vector<Key>& keys) {
  if (sequence_.empty() || now < last_byte_ + kEscTimeout) return;
  AbandonSequence(keys);
}

// A sequence cut short by silence: a lone Esc is the Esc key, ESC and one byte is Alt and
// that key (Alt+[ and Alt+O look like the start of a sequence), anything longer is dropped.
void KeyDecoder::AbandonSequence(std::vector<Key>& keys) {
  if (sequence_.size() == 1) {
    keys.push_back(Key::Char(keys::kEsc));
  } else if (sequence_.size() == 2) {
    if (sequence_[1] == '[') keys.push_back(Key::Extended(scan::kAltLeftBracket));
    if (sequence_[1] == 'O') keys.push_back(Key::Extended(scan::kAltO));
  }
  sequence_.clear();
}

void KeyDecoder::FeedByte(std::uint8_t byte, std::vector<Key>& keys) {
  if (!sequence_.empty()) {
    // A control byte never belongs to a key sequence: what came before it was cut off.
    if (byte < 0x20 || byte == 0x7F || byte >= 0x80) {
      AbandonSequence(keys);
    } else {
      sequence_.push_back(static_cast<char>(byte));
      FinishSequence(keys);
      return;
    }
  }
  if (after_cr_) {
    after_cr_ = false;
    if (byte == '\n' || byte == 0) return;  // CR LF and CR NUL are one Enter
  }
  switch (byte) {
    case 0x1B: sequence_.assign(1, '\x1B'); return;
    case '\r':
      after_cr_ = true;
      keys.push_back(Key::Char(keys::kEnter));
      return;
    case '\n': keys.push_back(Key::Char(keys::kEnter)); return;
    case 0x00: return;  // a stray NUL is line noise
    case 0x7F: keys.push_back(Key::Char(keys::kBackspace)); return;
    default: break;
  }
  if (byte < 0x20) {
    keys.push_back(Key::Char(byte));
    return;
  }
  FeedText(byte, keys);
}

void KeyDecoder::FeedText(std::uint8_t byte, std::vector<Key>& keys) {
  switch (encoding_) {
    case Encoding::kCp437:
      keys.push_back(Key::Char(byte));
      return;
    case Encoding::kUtf8:
      break;
  }
  char32_t c;
  if (!utf8_decoder_.Feed(byte, c)) return;
  if (c < 0x80) {
    keys.push_back(Key::Char(static_cast<std::uint8_t>(c)));
    return;
  }
  // Only CP437's upper half can be typed this way: a typed glyph must never turn into a
  // control code (U+2302 is 7Fh, which would be a Backspace).
  auto cp = UnicodeToCp437(c);
  if (cp && *cp >= 0x80) keys.push_back(Key::Char(*cp));
}

void KeyDecoder::FinishSequence(std::vector<Key>& keys) {
  const std::string& s = sequence_;
  const auto final_byte = static_cast<std::uint8_t>(s.back());
  std::optional<Key> key;
  if (s.size() == 2) {
    if (final_byte == '[' || final_byte == 'O') return;  // a sequence has begun
    key = Key::EscThen(AltKey(final_byte).value_or(Key{}).scan, final_byte);
  } else if (s[1] == 'O') {
    // ESC O x, or ESC O modifier x as some terminals send modified F1-F4.
    if (final_byte >= '0' && final_byte <= '9' && s.size() < 4) return;
    int modifier = s.size() == 4 ? s[2] - '0' : 1;
    key = Ss3Key(final_byte, modifier);
  } else if (s.size() == 3 && final_byte == '[') {
    return;  // ESC [ [ x, the Linux console's F1-F5
  } else if (s.size() == 4 && s[2] == '[') {
    if (final_byte >= 'A' && final_byte <= 'E') key = Function(final_byte - 'A' + 1, 1);
  } else if (final_byte >= 0x20 && final_byte <= 0x3F) {
    // Parameter and intermediate bytes of ESC [ ...: wait for the final byte.
    if (s.size() < kMaxSequence) return;
  } else {
    key = CsiKey(std::string_view(s).substr(2, s.size() - 3), final_byte);
  }
  if (key) keys.push_back(*key);
  sequence_.clear();
}

}  // namespace zoq
