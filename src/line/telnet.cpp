/*
 * Separates telnet commands from the caller's data one byte at a time, keeping its place between
 * calls so that a command may be split across reads. Offers marks options as awaiting an answer,
 * Feed passes each verb and option to Negotiate, which settles them, and Settled reports when none
 * is left waiting. Offers has to come first, since before it Settled is already true. Nothing is
 * sent from here: the caller must send what Offers returns and what Feed adds to the replies.
 */
#include "line/telnet.h"

namespace zoq {

namespace {

using namespace telnet;

bool LocalSupported(std::uint8_t option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}
// Echo is missing here on purpose: a caller's WILL ECHO is answered with DONT, as the program does
// the echoing.
bool RemoteSupported(std::uint8_t option) {
  return option == kSuppressGoAhead || option == kBinary;
}

void Say(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

std::string TelnetFilter::Offers() {
  std::string out;
  for (std::uint8_t option : {kEcho, kSuppressGoAhead, kBinary}) {
    // An option already on or awaiting its answer is not offered again.
    if (local_[option] != State::kNo) continue;
    local_[option] = State::kWantYes;
    Say(out, kWill, option);
  }
  if (remote_[kBinary] == State::kNo) {
    remote_[kBinary] = State::kWantYes;
    Say(out, kDo, kBinary);
  }
  return out;
}

bool TelnetFilter::Settled() const {
  for (std::size_t i = 0; i < 256; ++i) {
    if (local_[i] == State::kWantYes || local_[i] == State::kWantNo) return false;
    if (remote_[i] == State::kWantYes || remote_[i] == State::kWantNo) return false;
  }
  return true;
}

std::string TelnetFilter::Escape(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == kIac) out.push_back(c);
  }
  return out;
}

// RFC 1143's "Q method" without its queue: the program never changes its mind, so an answer
// is sent only where a state changes, and no exchange can go round in circles.
void TelnetFilter::Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies) {
  // WILL and WONT speak of the caller's side, DO and DONT of the program's. With both sides off,
  // WILL 31 is unsupported: the state stays kNo and the reply is FF FE 1F, a DONT.
  const bool about_caller = verb == kWill || verb == kWont;
  State& state = about_caller ? remote_[option] : local_[option];
  const bool asked_on = verb == kWill || verb == kDo;
  const bool supported = about_caller ? RemoteSupported(option) : LocalSupported(option);
  const std::uint8_t agree = about_caller ? kDo : kWill;
  const std::uint8_t refuse = about_caller ? kDont : kWont;
  switch (state) {
    case State::kNo:
      if (!asked_on) break;
      if (supported) {
        state = State::kYes;
        Say(replies, agree, option);
      } else {
        Say(replies, refuse, option);
      }
      break;
    case State::kYes:
      if (asked_on) break;
      state = State::kNo;
      Say(replies, refuse, option);
      break;
    case State::kWantNo: state = State::kNo; break;
    // This is the answer to the program's own offer, so it gets no reply: DO ECHO after WILL ECHO
    // only moves the state to kYes.
    case State::kWantYes: state = asked_on ? State::kYes : State::kNo; break;
  }
}

void TelnetFilter::Feed(std::string_view bytes, std::string& data, std::string& replies) {
  for (char ch : bytes) {
    const auto byte = static_cast<std::uint8_t>(ch);
    switch (reading_) {
      case Reading::kData:
        if (byte == kIac) {
          reading_ = Reading::kIac;
        } else {
          data.push_back(ch);
        }
        break;
      case Reading::kIac:
        // Set before the switch, so a two-byte command falls back to data by itself; only verbs
        // and SB move on from here.
        reading_ = Reading::kData;
        switch (byte) {
          case kIac: data.push_back(ch); break;  // FFh as data
          case kWill:
          case kWont:
          case kDo:
          case kDont:
            // Kept in a member because the option byte may come only with the next Feed.
            verb_ = byte;
            reading_ = Reading::kOption;
            break;
          case kSb: reading_ = Reading::kSub; break;
          case kIp:
          case kBrk: data.push_back('\x03'); break;  // Ctrl-Break
          case kEc: data.push_back('\b'); break;
          case kEl: data.push_back('\x1B'); break;
          default: break;  // NOP, DM, AO, AYT, GA, a stray SE: nothing to do
        }
        break;
      case Reading::kOption:
        reading_ = Reading::kData;
        Negotiate(verb_, byte, replies);
        break;
      case Reading::kSub:
        // The contents are dropped unstored, so a subnegotiation that never ends takes no memory.
        if (byte == kIac) reading_ = Reading::kSubIac;
        break;
      case Reading::kSubIac:
        // IAC SE ends it; IAC IAC is a data byte of the subnegotiation, dropped with it.
        reading_ = byte == kSe ? Reading::kData : Reading::kSub;
        break;
    }
  }
}

}  // namespace zoq
