// A line that speaks WebSocket, over the line below it (a socket from the web server in front
// on this machine): the opening handshake checked and answered, then the caller's binary
// frames in and the program's bytes out as binary frames. Frames are read and written by
// wslay, which does no I/O of its own, so the program's own wait drives it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "line/link.h"

struct wslay_frame_context;

namespace zoq {

// What the opening handshake came to: the caller's line, or why it was refused (the HTTP
// answer has been sent), or an event that ended it first.
struct HandshakeRefused {
  std::string reason;
};
using HandshakeOutcome = std::variant<std::monostate, HandshakeRefused, LinkEvent>;

class WebSocketLink final : public Link {
 public:
  // The opening handshake may be no longer than this, and take no longer than kHandshakeTime.
  static constexpr std::size_t kMostHandshake = 4096;
  static constexpr auto kHandshakeTime = std::chrono::seconds(5);
  // The longest message a caller may send (a paste of 1 MiB); what the program holds of it
  // at once is still within the input bound.
  static constexpr std::size_t kMostMessage = 1 << 20;

  explicit WebSocketLink(Link& line);
  ~WebSocketLink() override;
  WebSocketLink(const WebSocketLink&) = delete;
  WebSocketLink& operator=(const WebSocketLink&) = delete;

  // Reads the handshake (by `deadline`) and answers it: 101 for a WebSocket of version 13
  // from a page of `https://origin_host`, else an HTTP refusal.
  HandshakeOutcome Open(std::string_view origin_host, Clock::time_point deadline);

  LinkEvent Wait(std::optional<Clock::time_point> deadline, std::size_t room,
                 std::string& input) override;
  std::optional<LinkEvent> Pending() override { return line_.Pending(); }
  bool Send(std::string_view bytes) override;
  std::size_t Unsent() const override { return line_.Unsent(); }
  bool Drain(Clock::duration patience) override { return line_.Drain(patience); }
  // Nothing: bytes written outside the frames at a crash would only break the connection.
  void SetRestoreBytes(std::string_view) override {}
  Clock::time_point Now() override { return line_.Now(); }
  std::string_view ForwardedFor() const override { return forwarded_for_; }

 private:
  // Decodes what has come; false once the connection is over (closed, or refused).
  bool Decode();
  bool SendFrame(int opcode, std::string_view payload);
  void Close(int code);

  static ssize_t RecvCallback(std::uint8_t* buffer, std::size_t length, int flags, void* self);
  static ssize_t SendCallback(const std::uint8_t* data, std::size_t length, int flags,
                              void* self);
  static int GenMaskCallback(std::uint8_t* buffer, std::size_t length, void* self);

  Link& line_;
  wslay_frame_context* frames_ = nullptr;
  std::string raw_;          // read from the line, not yet given to the frame decoder
  std::string held_;         // the caller's data, not yet given to a read
  std::string out_;          // a frame being put together
  std::string control_;      // a control frame's payload (at most 125 bytes)
  std::string forwarded_for_;
  bool open_ = false;
  bool in_frame_ = false;    // in the middle of a frame's payload
  int frame_opcode_ = 0;
  bool frame_fin_ = false;
  std::uint64_t frame_left_ = 0;
  bool in_message_ = false;  // a fragmented binary message has begun
  std::size_t message_length_ = 0;
  std::optional<int> close_sent_;
};

}  // namespace zoq
