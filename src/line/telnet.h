// The telnet protocol (RFC 854) on a caller's line, as a pure filter: bytes from the line go
// in, the caller's data and the answers to send come out. Negotiation follows RFC 1143's
// rules, so that it can never loop; every command and subnegotiation is taken out of the
// data wherever it stands, also split across reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zoq {

namespace telnet {
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kGa = 249;
constexpr std::uint8_t kEl = 248;
constexpr std::uint8_t kEc = 247;
constexpr std::uint8_t kAyt = 246;
constexpr std::uint8_t kAo = 245;
constexpr std::uint8_t kIp = 244;
constexpr std::uint8_t kBrk = 243;
constexpr std::uint8_t kDm = 242;
constexpr std::uint8_t kNop = 241;
constexpr std::uint8_t kSe = 240;

constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;
}  // namespace telnet

class TelnetFilter {
 public:
  // What the program asks for at the start: it echoes, it sends no go-ahead, and both sides
  // send 8-bit data.
  std::string Offers();
  // Takes bytes from the line: the caller's data is appended to `data`, what must be sent
  // back to `replies`. Interrupt Process and Break become Ctrl-C, Erase Character a
  // Backspace and Erase Line an Esc.
  void Feed(std::string_view bytes, std::string& data, std::string& replies);
  // Every offer has been answered, one way or the other.
  bool Settled() const;
  // The program's data as the line carries it: every FFh doubled.
  static std::string Escape(std::string_view data);

  // Whether an option is on, for the program (local) or for the caller (remote).
  bool LocalOn(std::uint8_t option) const { return local_[option] == State::kYes; }
  bool RemoteOn(std::uint8_t option) const { return remote_[option] == State::kYes; }

 private:
  enum class State : std::uint8_t { kNo, kYes, kWantNo, kWantYes };
  enum class Reading : std::uint8_t { kData, kIac, kOption, kSub, kSubIac };

  void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies);

  std::array<State, 256> local_{};   // what the program does: WILL / WONT it sends
  std::array<State, 256> remote_{};  // what the caller does: DO / DONT the program sends
  Reading reading_ = Reading::kData;
  std::uint8_t verb_ = 0;
};

}  // namespace zoq
