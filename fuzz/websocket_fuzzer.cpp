// Arbitrary bytes from a WebSocket's caller after a good handshake, split at arbitrary places:
// the same keys and answers however the line splits them, never more held than the input
// bound, and what the program answers only whole unmasked control frames, a close the last.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "line/websocket_link.h"
#include "support/fake_link.h"

namespace {

using zoq::testing::FakeLink;

constexpr std::string_view kHandshake =
    "GET /ws HTTP/1.1\r\nHost: bbs.example.org\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
    "Origin: https://bbs.example.org\r\n\r\n";

// The keys the program read and what it sent after the handshake's answer.
std::pair<std::string, std::string> Run(std::string_view in, bool split) {
  FakeLink line;
  line.Type(std::string(kHandshake));
  if (!split) {
    line.Type(std::string(in));
  } else {
    for (std::size_t i = 0; i < in.size();) {
      const std::size_t length = std::min<std::size_t>(1 + static_cast<std::uint8_t>(in[i]) % 13,
                                                       in.size() - i);
      line.Type(std::string(in.substr(i, length)), FakeLink::Ms(1));
      i += length;
    }
  }
  std::string input;
  std::size_t answered = 0;
  {
    zoq::WebSocketLink link(line);
    if (!std::holds_alternative<std::monostate>(
            link.Open("bbs.example.org", line.Now() + std::chrono::seconds(5))))
      std::abort();
    answered = line.output().size();
    for (std::size_t room = 1;
         link.Wait(std::nullopt, room, input) == zoq::LinkEvent::kInput;
         room = room % 5000 + 997) {
    }
  }
  if (line.max_input() > zoq::kInputBound) std::abort();
  return {input, line.output().substr(answered)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto whole = Run(in, false);
  const auto split = Run(in, true);
  if (whole != split) std::abort();
  if (whole.first.size() > size) std::abort();
  // Only pongs and one close, each whole, never masked.
  const std::string& out = whole.second;
  bool closed = false;
  for (std::size_t i = 0; i < out.size();) {
    if (closed || i + 2 > out.size()) std::abort();
    const auto first = static_cast<std::uint8_t>(out[i]);
    const auto second = static_cast<std::uint8_t>(out[i + 1]);
    if (second & 0x80 || second > 125) std::abort();
    if (first == 0x88) {
      closed = true;
    } else if (first != 0x8A) {
      std::abort();
    }
    i += 2 + second;
    if (i > out.size()) std::abort();
  }
  return 0;
}
