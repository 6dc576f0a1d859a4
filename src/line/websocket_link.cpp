#include "line/websocket_link.h"

#include <nettle/base64.h>
#include <nettle/sha1.h>
#include <wslay/wslay.h>

#include <algorithm>
#include <vector>

namespace zoq {

namespace {

constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t kMostControlPayload = 125;

enum Opcode : int {
  kContinuation = WSLAY_CONTINUATION_FRAME,
  kText = WSLAY_TEXT_FRAME,
  kBinary = WSLAY_BINARY_FRAME,
  kClose = WSLAY_CONNECTION_CLOSE,
  kPing = WSLAY_PING,
  kPong = WSLAY_PONG,
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value holds `token` (Connection: keep-alive, Upgrade).
bool HasToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (SameLetters(Trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

struct Request {
  std::string_view method, target, version;
  std::vector<std::pair<std::string_view, std::string_view>> headers;

  // Every value of a header, in order.
  std::vector<std::string_view> All(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const auto& [key, value] : headers)
      if (SameLetters(key, name)) values.push_back(value);
    return values;
  }
  // The header's one value; none where it is missing or given twice.
  std::optional<std::string_view> One(std::string_view name) const {
    const auto values = All(name);
    if (values.size() != 1) return std::nullopt;
    return values.front();
  }
};

bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '!' && c <= '~') && std::string_view("\"(),/:;<=>?@[\\]{}").find(c) ==
                                         std::string_view::npos;
  });
}

// The request line and header lines of a handshake without its blank line; none where they
// are no HTTP request.
std::optional<Request> Parse(std::string_view text) {
  Request request;
  std::size_t end = text.find("\r\n");
  std::string_view line = text.substr(0, end);
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
    return std::nullopt;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  request.version = line.substr(second + 1);
  while (end != std::string_view::npos) {
    text.remove_prefix(end + 2);
    end = text.find("\r\n");
    line = text.substr(0, end);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return std::nullopt;
    const std::string_view value = Trim(line.substr(colon + 1));
    // Controls but the tab are no header's; bytes from 80h on are (obs-text: a cookie or a
    // User-Agent that is not ASCII), so they are compared unsigned.
    if (std::any_of(value.begin(), value.end(), [](char c) {
          const auto byte = static_cast<unsigned char>(c);
          return (byte < ' ' && byte != '\t') || byte == 0x7F;
        }))
      return std::nullopt;
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  return request;
}

// A client's key: sixteen bytes in base64.
bool GoodKey(std::string_view key) {
  if (key.size() != 24) return false;
  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  std::uint8_t bytes[BASE64_DECODE_LENGTH(24)];
  std::size_t length = sizeof bytes;
  return base64_decode_update(&ctx, &length, bytes, key.size(), key.data()) == 1 &&
         base64_decode_final(&ctx) == 1 && length == 16;
}

std::string AcceptFor(std::string_view key) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  sha1_update(&ctx, kAcceptGuid.size(), reinterpret_cast<const std::uint8_t*>(kAcceptGuid.data()));
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  std::string accept(BASE64_ENCODE_RAW_LENGTH(SHA1_DIGEST_SIZE), '\0');
  base64_encode_raw(accept.data(), sizeof digest, digest);
  return accept;
}

// Whether `text` is UTF-8: no stray or missing continuation byte, no longer form than
// needed, no surrogate, nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int more = lead < 0x80 ? 0 : lead < 0xC2 ? -1 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2
                                                      : lead < 0xF5 ? 3 : -1;
    if (more < 0 || text.size() - i <= static_cast<std::size_t>(more)) return false;
    char32_t code = more == 0 ? lead : lead & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

// The code a caller's close is answered with (RFC 6455, 5.5.1 and 7.4): his own where he
// may send it, 1000 for none; a body of one byte or a code no endpoint may send (1005, 1006
// and 1015 among them) is a protocol error, a reason that is no UTF-8 invalid data.
int CloseAnswer(std::string_view body) {
  if (body.empty()) return WSLAY_CODE_NORMAL_CLOSURE;
  if (body.size() == 1) return WSLAY_CODE_PROTOCOL_ERROR;
  const int code = (static_cast<unsigned char>(body[0]) << 8) | static_cast<unsigned char>(body[1]);
  const bool sendable = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
                        (code >= 3000 && code <= 4999);
  if (!sendable) return WSLAY_CODE_PROTOCOL_ERROR;
  if (!IsUtf8(body.substr(2))) return WSLAY_CODE_INVALID_FRAME_PAYLOAD_DATA;
  return code;
}

// What the caller sent, fit for the sysop's log: printable ASCII, not too long.
std::string Shown(std::string_view text) {
  std::string shown;
  for (char c : text.substr(0, 80)) shown += c >= ' ' && c <= '~' ? c : '?';
  return shown;
}

}  // namespace

WebSocketLink::WebSocketLink(Link& line) : line_(line) {}

WebSocketLink::~WebSocketLink() {
  // An ordinary end says so, where the line takes it; a stuck line gets nothing more.
  if (open_ && line_.Unsent() == 0) Close(WSLAY_CODE_NORMAL_CLOSURE);
  if (frames_) wslay_frame_context_free(frames_);
}

HandshakeOutcome WebSocketLink::Open(std::string_view origin_host, Clock::time_point deadline) {
  auto refuse = [this](std::string_view status, std::string_view extra, std::string reason) {
    line_.Send("HTTP/1.1 " + std::string(status) + "\r\nConnection: close\r\nContent-Length: 0\r\n" +
               std::string(extra) + "\r\n");
    line_.Drain(std::chrono::milliseconds(250));
    return HandshakeRefused{std::move(reason)};
  };
  std::string text;
  std::size_t end;
  while ((end = text.find("\r\n\r\n")) == std::string::npos) {
    if (text.size() >= kMostHandshake)
      return refuse("431 Request Header Fields Too Large", "",
                    "a WebSocket handshake over " + std::to_string(kMostHandshake) + " bytes");
    std::string got;
    const LinkEvent event = line_.Wait(deadline, kMostHandshake - text.size(), got);
    if (event == LinkEvent::kTimeout)
      return refuse("408 Request Timeout", "", "no WebSocket handshake in time");
    if (event == LinkEvent::kInput) {
      text += got;
    } else if (event != LinkEvent::kRepaint && event != LinkEvent::kDrained) {
      return event;
    }
  }
  raw_ = text.substr(end + 4);  // frames that came with the handshake
  text.resize(end);
  const std::optional<Request> request = Parse(text);
  if (!request || request->version != "HTTP/1.1")
    return refuse("400 Bad Request", "", "no HTTP/1.1 request");
  // Who it is, for the log, whether he is served or not.
  for (std::string_view value : request->All("X-Forwarded-For"))
    forwarded_for_ += (forwarded_for_.empty() ? "" : ", ") + std::string(value);
  if (request->method != "GET")
    return refuse("405 Method Not Allowed", "Allow: GET\r\n",
                  "a WebSocket handshake by " + Shown(request->method));
  const auto upgrade = request->One("Upgrade");
  const auto connection = request->All("Connection");
  const bool upgrades = std::any_of(connection.begin(), connection.end(),
                                    [](std::string_view v) { return HasToken(v, "upgrade"); });
  if (!upgrade || !HasToken(*upgrade, "websocket") || !upgrades)
    return refuse("426 Upgrade Required", "Upgrade: websocket\r\n", "no WebSocket upgrade");
  if (request->One("Sec-WebSocket-Version") != "13")
    return refuse("426 Upgrade Required", "Sec-WebSocket-Version: 13\r\n",
                  "a WebSocket version other than 13");
  const auto key = request->One("Sec-WebSocket-Key");
  if (!key || !GoodKey(*key)) return refuse("400 Bad Request", "", "no WebSocket key");
  // The page's own site only: a page elsewhere (another name, scheme or port, a rebinding
  // name) gets no connection, whatever Host it names.
  const auto origin = request->One("Origin");
  const std::string wanted = "https://" + std::string(origin_host);
  if (!origin || !SameLetters(*origin, wanted))
    return refuse("403 Forbidden", "",
                  "a WebSocket from the origin \"" + Shown(origin.value_or("")) + "\", not " +
                      wanted);
  static constexpr wslay_frame_callbacks kCallbacks = {
      &WebSocketLink::SendCallback, &WebSocketLink::RecvCallback, &WebSocketLink::GenMaskCallback};
  if (wslay_frame_context_init(&frames_, &kCallbacks, this) != 0) {
    frames_ = nullptr;
    return refuse("500 Internal Server Error", "", "no memory for the WebSocket");
  }
  if (!line_.Send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                  AcceptFor(*key) + "\r\n\r\n"))
    return LinkEvent::kHangUp;
  open_ = true;
  return std::monostate{};
}

LinkEvent WebSocketLink::Wait(std::optional<Clock::time_point> deadline, std::size_t room,
                              std::string& input) {
  for (;;) {
    if (auto given = GiveHeld(line_, held_, room, input)) return *given;
    if (!open_) return LinkEvent::kHangUp;
    if (!raw_.empty()) {
      // The decoder takes all that came or ends the connection; anything left would be
      // read again for ever.
      if (Decode() && !raw_.empty()) Close(WSLAY_CODE_INTERNAL_SERVER_ERROR);
      continue;
    }
    // What the line gives is at most what was asked for, and a frame's payload is never more
    // than its bytes on the line: what is held stays within the bound.
    const LinkEvent event = line_.Wait(deadline, held_.empty() ? room : 0, raw_);
    if (event != LinkEvent::kInput) return event;
  }
}

bool WebSocketLink::Decode() {
  while (open_) {
    wslay_frame_iocb frame{};
    const ssize_t got = wslay_frame_recv(frames_, &frame);
    if (got == WSLAY_ERR_WANT_READ) return true;
    if (got < 0) {
      Close(WSLAY_CODE_PROTOCOL_ERROR);
      break;
    }
    if (!in_frame_) {  // a frame's first part: what it is
      in_frame_ = true;
      frame_opcode_ = frame.opcode;
      frame_fin_ = frame.fin != 0;
      frame_left_ = frame.payload_length;
      control_.clear();
      const bool control = wslay_is_ctrl_frame(frame.opcode);
      // A client masks every frame and uses no extension.
      if (!frame.mask || frame.rsv != 0 ||
          (control && (frame.payload_length > kMostControlPayload || !frame.fin)) ||
          (frame.opcode != kContinuation && frame.opcode != kText && frame.opcode != kBinary &&
           !control) ||
          (control && frame.opcode != kClose && frame.opcode != kPing && frame.opcode != kPong) ||
          (frame.opcode == kContinuation && !in_message_) ||
          ((frame.opcode == kBinary || frame.opcode == kText) && in_message_)) {
        Close(WSLAY_CODE_PROTOCOL_ERROR);
        break;
      }
      if (frame.opcode == kText) {  // keys are bytes; a text message is no terminal's
        Close(WSLAY_CODE_UNSUPPORTED_DATA);
        break;
      }
      if (!control) {
        if (frame.opcode == kBinary) message_length_ = 0;
        in_message_ = true;
        // A message is read as the caller's reads take it (what is held stays within the input
        // bound, a paste waits in the line as on telnet), up to a length no paste reaches: a
        // longer one is refused before any of it is read.
        if (frame.payload_length > kMostMessage - message_length_) {
          Close(WSLAY_CODE_MESSAGE_TOO_BIG);
          break;
        }
        message_length_ += frame.payload_length;
      }
    }
    const char* data = reinterpret_cast<const char*>(frame.data);
    frame_left_ -= frame.data_length;
    if (wslay_is_ctrl_frame(frame_opcode_)) {
      control_.append(data, frame.data_length);
    } else {
      held_.append(data, frame.data_length);
    }
    if (frame_left_ > 0) continue;
    in_frame_ = false;
    if (!wslay_is_ctrl_frame(frame_opcode_)) {
      if (frame_fin_) in_message_ = false;
    } else if (frame_opcode_ == kPing) {
      if (!SendFrame(kPong, control_)) open_ = false;
    } else if (frame_opcode_ == kClose) {
      Close(CloseAnswer(control_));
    }
  }
  return false;
}

bool WebSocketLink::SendFrame(int opcode, std::string_view payload) {
  wslay_frame_iocb frame{};
  frame.fin = 1;
  frame.opcode = static_cast<std::uint8_t>(opcode);
  frame.payload_length = payload.size();
  frame.data = reinterpret_cast<const std::uint8_t*>(payload.data());
  frame.data_length = payload.size();
  out_.clear();
  do {
    const ssize_t sent = wslay_frame_send(frames_, &frame);
    if (sent < 0) return false;
    frame.data += sent;
    frame.data_length -= static_cast<std::size_t>(sent);
  } while (frame.data_length > 0);
  return line_.Send(out_);
}

void WebSocketLink::Close(int code) {
  open_ = false;
  if (close_sent_) return;
  close_sent_ = code;
  const char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  SendFrame(kClose, std::string_view(payload, 2));
}

bool WebSocketLink::Send(std::string_view bytes) {
  if (!open_) return false;
  return bytes.empty() || SendFrame(kBinary, bytes);
}

ssize_t WebSocketLink::RecvCallback(std::uint8_t* buffer, std::size_t length, int, void* self) {
  auto& link = *static_cast<WebSocketLink*>(self);
  const std::size_t n = std::min(length, link.raw_.size());
  if (n == 0) return -1;  // nothing more has come: the decoder waits for the line
  std::copy_n(link.raw_.data(), n, buffer);
  link.raw_.erase(0, n);
  return static_cast<ssize_t>(n);
}

ssize_t WebSocketLink::SendCallback(const std::uint8_t* data, std::size_t length, int,
                                    void* self) {
  static_cast<WebSocketLink*>(self)->out_.append(reinterpret_cast<const char*>(data), length);
  return static_cast<ssize_t>(length);
}

int WebSocketLink::GenMaskCallback(std::uint8_t*, std::size_t, void*) {
  return -1;  // a server never masks
}

}  // namespace zoq
