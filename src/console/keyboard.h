// Turns the bytes a terminal sends into PC key codes. Does no I/O: bytes and the time they
// arrived go in, keys come out, so every rule here is testable without a clock or a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "line/clock.h"
#include "line/output_profile.h"

namespace zoq {

// A key as a PC keyboard delivers it: a character code, or code 0 with a scan code.
struct Key {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  // Esc followed at once by this printable byte: Alt and that key to the menu, but to the
  // line editor an Esc and then the byte, so that a burst of keys loses nothing.
  std::uint8_t after_esc = 0;

  static Key Char(std::uint8_t c) { return {c, 0, 0}; }
  static Key Extended(std::uint8_t s) { return {0, s, 0}; }
  static Key EscThen(std::uint8_t alt_scan, std::uint8_t byte) { return {0, alt_scan, byte}; }
  bool operator==(const Key&) const = default;
};

namespace keys {
constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kCtrlL = 0x0C;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kEnter = 0x0D;
constexpr std::uint8_t kEsc = 0x1B;
}  // namespace keys

// PC scan codes of the extended keys the decoder gives; the menu knows Up and Down.
namespace scan {
constexpr std::uint8_t kUp = 0x48;
constexpr std::uint8_t kDown = 0x50;
constexpr std::uint8_t kLeft = 0x4B;
constexpr std::uint8_t kRight = 0x4D;
constexpr std::uint8_t kHome = 0x47;
constexpr std::uint8_t kEnd = 0x4F;
constexpr std::uint8_t kPgUp = 0x49;
constexpr std::uint8_t kPgDn = 0x51;
constexpr std::uint8_t kIns = 0x52;
constexpr std::uint8_t kDel = 0x53;
constexpr std::uint8_t kShiftTab = 0x0F;
constexpr std::uint8_t kAltO = 0x18;
constexpr std::uint8_t kAltLeftBracket = 0x1A;
constexpr std::uint8_t kAlt1 = 0x78;  // Alt+1 to Alt+9 follow on
constexpr std::uint8_t kAlt0 = 0x81;
constexpr std::uint8_t kAltMinus = 0x82;
constexpr std::uint8_t kAltEquals = 0x83;
}  // namespace scan

class KeyDecoder {
 public:
  // How long a lone Esc waits for the rest of a sequence that a slow line may have split.
  static constexpr std::chrono::milliseconds kEscTimeout{150};

  // `encoding`: how typed characters arrive; as UTF-8 they are mapped to CP437.
  explicit KeyDecoder(Encoding encoding) : encoding_(encoding) {}

  void Feed(std::string_view bytes, Clock::time_point now, std::vector<Key>& keys);
  // When a pending Esc or partial sequence is to be decided; nullopt when nothing pends.
  std::optional<Clock::time_point> Deadline() const;
  // Decides what pends if its deadline has come.
  void Expire(Clock::time_point now, std::vector<Key>& keys);
  // Bytes held that are not yet keys.
  std::size_t held() const { return sequence_.size(); }

 private:
  void FeedByte(std::uint8_t byte, std::vector<Key>& keys);
  void FeedText(std::uint8_t byte, std::vector<Key>& keys);
  void FinishSequence(std::vector<Key>& keys);
  void AbandonSequence(std::vector<Key>& keys);

  Encoding encoding_;
  Utf8Decoder utf8_decoder_;
  bool after_cr_ = false;
  std::string sequence_;  // bytes of an escape sequence seen so far, ESC first
  Clock::time_point last_byte_{};
};

}  // namespace zoq
