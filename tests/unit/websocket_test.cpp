// The web caller's line: the opening handshake and what it refuses, then frames both ways
// within the input bound.
#include <gtest/gtest.h>

#include <string>

#include "line/websocket_link.h"
#include "support/fake_link.h"

namespace zoq {
namespace {

using testing::FakeLink;
using Ms = std::chrono::milliseconds;

constexpr std::string_view kHost = "bbs.example.org";

std::string Handshake(std::string_view origin = "https://bbs.example.org",
                      std::string_view extra = "") {
  return "GET /ws HTTP/1.1\r\nHost: bbs.example.org\r\nUpgrade: websocket\r\n"
         "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\nOrigin: " +
         std::string(origin) + "\r\n" + std::string(extra) + "\r\n";
}

// A client's frame: masked unless told otherwise.
std::string Frame(int opcode, std::string_view payload, bool fin = true, bool masked = true) {
  std::string frame(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  const char mask_bit = masked ? '\x80' : '\0';
  const std::size_t n = payload.size();
  if (n < 126) {
    frame += static_cast<char>(mask_bit | static_cast<char>(n));
  } else if (n < 65536) {
    frame += static_cast<char>(mask_bit | 126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
  }
  const char key[4] = {'\x37', '\xFA', '\x21', '\x3D'};
  if (masked) frame.append(key, 4);
  for (std::size_t i = 0; i < n; ++i) frame += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
  return frame;
}

std::string StatusLine(const std::string& output) { return output.substr(0, output.find("\r\n")); }

// A server's frame as the program sends it: never masked, one frame for each send.
std::string ServerFrame(int opcode, std::string_view payload) {
  std::string frame(1, static_cast<char>(0x80 | opcode));
  if (payload.size() < 126) {
    frame += static_cast<char>(payload.size());
  } else {
    frame += '\x7E';
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  }
  return frame + std::string(payload);
}

std::string Code(int code) {
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// What the handshake must be: each fault is answered with its HTTP status and no WebSocket.
TEST(WebSocketHandshake, OnlyAVersion13UpgradeFromThePagesOwnOriginIsAnswered) {
  const std::string good = Handshake();
  auto replace = [&](std::string_view from, std::string_view to) {
    std::string request = good;
    request.replace(request.find(from), from.size(), to);
    return request;
  };
  struct Case {
    std::string name, request, status;
  } cases[] = {
      {"the page's origin", good, "HTTP/1.1 101 Switching Protocols"},
      {"its name in capitals", Handshake("HTTPS://BBS.Example.ORG"),
       "HTTP/1.1 101 Switching Protocols"},
      {"by http", Handshake("http://bbs.example.org"), "HTTP/1.1 403 Forbidden"},
      {"another port", Handshake("https://bbs.example.org:8443"), "HTTP/1.1 403 Forbidden"},
      {"another name", Handshake("https://evil.example"), "HTTP/1.1 403 Forbidden"},
      {"a name that ends like it", Handshake("https://xbbs.example.org"), "HTTP/1.1 403 Forbidden"},
      {"a path after it", Handshake("https://bbs.example.org/"), "HTTP/1.1 403 Forbidden"},
      {"no origin", replace("Origin: https://bbs.example.org\r\n", ""), "HTTP/1.1 403 Forbidden"},
      {"two origins", Handshake("https://bbs.example.org", "Origin: https://evil.example\r\n"),
       "HTTP/1.1 403 Forbidden"},
      {"the null origin", Handshake("null"), "HTTP/1.1 403 Forbidden"},
      {"version 8", replace("Version: 13", "Version: 8"), "HTTP/1.1 426 Upgrade Required"},
      {"no upgrade", replace("Upgrade: websocket\r\n", ""), "HTTP/1.1 426 Upgrade Required"},
      {"no Connection: Upgrade", replace("Connection: Upgrade", "Connection: keep-alive"),
       "HTTP/1.1 426 Upgrade Required"},
      {"a short key", replace("dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZQ=="),
       "HTTP/1.1 400 Bad Request"},
      {"a key that is no base64", replace("dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25j*Q=="),
       "HTTP/1.1 400 Bad Request"},
      {"no key", replace("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", ""),
       "HTTP/1.1 400 Bad Request"},
      {"POST", replace("GET /ws", "POST /ws"), "HTTP/1.1 405 Method Not Allowed"},
      {"HTTP/1.0", replace("HTTP/1.1", "HTTP/1.0"), "HTTP/1.1 400 Bad Request"},
      {"a header line with no colon", replace("Upgrade: websocket", "Upgrade websocket"),
       "HTTP/1.1 400 Bad Request"},
      {"a control character in a value", replace("Host: bbs", "Host: \x1B[2Jbbs"),
       "HTTP/1.1 400 Bad Request"},
      {"no HTTP at all", "\x16\x03\x01\x02\x01\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      // What browsers send: Firefox's Connection, a cookie and a User-Agent that are not ASCII.
      {"Firefox's Connection: keep-alive, Upgrade",
       replace("Connection: Upgrade", "Connection: keep-alive, Upgrade"),
       "HTTP/1.1 101 Switching Protocols"},
      {"a cookie in UTF-8", Handshake("https://bbs.example.org", "Cookie: n=Jos\xC3\xA9\r\n"),
       "HTTP/1.1 101 Switching Protocols"},
      {"a User-Agent in Latin-1",
       Handshake("https://bbs.example.org", "User-Agent: caf\xE9 \xFF\r\n"),
       "HTTP/1.1 101 Switching Protocols"},
      {"a key of 24 characters that is 18 bytes",
       replace("dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25jZQAA"), "HTTP/1.1 400 Bad Request"},
      {"a DEL in a value", replace("Host: bbs", "Host: \x7F" "bbs"), "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    FakeLink line;
    line.Type(c.request);
    WebSocketLink link(line);
    const HandshakeOutcome outcome = link.Open(kHost, line.Now() + Ms(5000));
    EXPECT_EQ(StatusLine(line.output()), c.status) << c.name;
    const bool opened = std::holds_alternative<std::monostate>(outcome);
    EXPECT_EQ(opened, c.status.starts_with("HTTP/1.1 101")) << c.name;
    if (opened) {
      // The key's answer as the protocol's own example has it.
      EXPECT_NE(line.output().find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
                std::string::npos)
          << c.name;
    } else {
      EXPECT_TRUE(std::holds_alternative<HandshakeRefused>(outcome)) << c.name;
      EXPECT_TRUE(line.output().ends_with("\r\n\r\n")) << c.name << ": a whole answer";
    }
  }
}

// A handshake is read within its bounds: a few KiB, a few seconds; and the caller's address
// the web server names is kept, frames sent with the handshake are not lost.
TEST(WebSocketHandshake, ItsBoundsAndWhatComesWithIt) {
  {
    FakeLink line;
    line.HangUpAtEnd(false);
    line.Type(std::string(1 << 20, 'q'));
    WebSocketLink link(line);
    EXPECT_TRUE(std::holds_alternative<HandshakeRefused>(link.Open(kHost, line.Now() + Ms(5000))));
    EXPECT_EQ(StatusLine(line.output()), "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_LE(line.max_input(), WebSocketLink::kMostHandshake);
  }
  {
    FakeLink line;
    line.HangUpAtEnd(false);
    line.Type("GET /ws HTTP/1.1\r\n").Type("Host: x\r\n", Ms(10000));
    WebSocketLink link(line);
    EXPECT_TRUE(std::holds_alternative<HandshakeRefused>(link.Open(kHost, line.Now() + Ms(5000))));
    EXPECT_EQ(StatusLine(line.output()), "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(line.elapsed(), Ms(5000));
  }
  {
    FakeLink line;
    line.Type("GET /ws HTTP/1.1\r\nHost:").Event(LinkEvent::kHangUp);
    WebSocketLink link(line);
    const HandshakeOutcome outcome = link.Open(kHost, line.Now() + Ms(5000));
    ASSERT_TRUE(std::holds_alternative<LinkEvent>(outcome));
    EXPECT_EQ(std::get<LinkEvent>(outcome), LinkEvent::kHangUp);
    EXPECT_EQ(line.output(), "") << "a caller gone has no answer";
  }
  {
    FakeLink line;
    line.Type(Handshake("https://bbs.example.org", "X-Forwarded-For: 10.0.0.1\r\n"
                                                    "X-Forwarded-For: 198.51.100.7\r\n") +
              Frame(2, "2\r"));
    WebSocketLink link(line);
    ASSERT_TRUE(std::holds_alternative<std::monostate>(link.Open(kHost, line.Now() + Ms(5000))));
    EXPECT_EQ(link.ForwardedFor(), "10.0.0.1, 198.51.100.7");
    std::string input;
    EXPECT_EQ(link.Wait(std::nullopt, kInputBound, input), LinkEvent::kInput);
    EXPECT_EQ(input, "2\r");
  }
}

// An open WebSocket: the link after the handshake, the 101 taken off what was sent.
struct Opened {
  explicit Opened(std::string frames) {
    line.Type(Handshake() + frames);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(link.Open(kHost, line.Now() + Ms(5000))));
    handshake_bytes = line.output().size();
  }
  // All the caller's data until the line ends, read `room` bytes at a time.
  std::string ReadAll(std::size_t room = kInputBound) {
    std::string input;
    while (link.Wait(std::nullopt, room, input) == LinkEvent::kInput) {}
    return input;
  }
  std::string Sent() const { return line.output().substr(handshake_bytes); }

  FakeLink line;
  WebSocketLink link{line};
  std::size_t handshake_bytes = 0;
};

// Binary frames, whole or in fragments and however the line splits them, are the keys;
// pings are answered, a close is answered with its code and ends the line.
TEST(WebSocketFrames, BinaryDataInAnyPiecesPingsAnsweredAndACloseAnsweredInKind) {
  const std::string stream = Frame(2, "\x1B[B") + Frame(9, "are you there") +
                             Frame(2, "ab", false) + Frame(0, "", false) + Frame(10, "") +
                             Frame(0, "c\r") + Frame(2, std::string(300, 'x')) +
                             Frame(8, Code(1001) + "bye");
  for (std::size_t split = 0; split <= stream.size(); split += 7) {
    FakeLink line;
    line.Type(Handshake() + stream.substr(0, split)).Type(stream.substr(split), Ms(1));
    WebSocketLink link(line);
    ASSERT_TRUE(std::holds_alternative<std::monostate>(link.Open(kHost, line.Now() + Ms(5000))));
    const std::size_t handshake = line.output().size();
    std::string input;
    while (link.Wait(std::nullopt, kInputBound, input) == LinkEvent::kInput) {}
    EXPECT_EQ(input, "\x1B[Babc\r" + std::string(300, 'x')) << "split at " << split;
    EXPECT_EQ(line.output().substr(handshake),
              ServerFrame(10, "are you there") + ServerFrame(8, Code(1001)))
        << "split at " << split;
    EXPECT_FALSE(link.Send("more")) << "nothing is sent after the close";
  }
}

// The most a control frame may carry, 125 bytes, gets its pong; and the input bound counts a
// message, not the session: 1,800 arrow keys, each a message of its own, are all read.
TEST(WebSocketFrames, ALargestPingIsAnsweredAndEveryMessageIsCountedAlone) {
  const std::string ping(125, 'p');
  std::string stream = Frame(9, ping);
  for (int i = 0; i < 1800; ++i) stream += Frame(2, "\x1B[B");
  FakeLink line;
  line.Type(Handshake() + stream);
  WebSocketLink link(line);
  ASSERT_TRUE(std::holds_alternative<std::monostate>(link.Open(kHost, line.Now() + Ms(5000))));
  const std::size_t handshake = line.output().size();
  std::string input;
  while (link.Wait(std::nullopt, 64, input) == LinkEvent::kInput) {}
  EXPECT_EQ(input.size(), 1800u * 3) << "every key read";
  EXPECT_EQ(line.output().substr(handshake, 127), ServerFrame(10, ping));
  EXPECT_EQ(line.output().find(ServerFrame(8, Code(1009))), std::string::npos) << "no 1009";
}

// A paste far over the input bound, in one frame or many, is read as the caller's reads take
// it, never more held at once than a read has room for, and the session goes on.
TEST(WebSocketFrames, APasteOf64KiBIsReadAsTakenAndTheLineGoesOn) {
  const std::string paste(64 * 1024, 'x');
  for (const std::string& frames :
       {Frame(2, paste), Frame(2, paste.substr(0, 40000), false) + Frame(0, paste.substr(40000))}) {
    FakeLink line;
    line.Type(Handshake() + frames + Frame(2, "\r"));
    WebSocketLink link(line);
    ASSERT_TRUE(std::holds_alternative<std::monostate>(link.Open(kHost, line.Now() + Ms(5000))));
    const std::size_t handshake = line.output().size();
    std::string input;
    std::size_t most_given = 0;
    for (std::string some; link.Wait(std::nullopt, 512, some) == LinkEvent::kInput; some.clear()) {
      most_given = std::max(most_given, some.size());
      input += some;
    }
    EXPECT_EQ(input, paste + "\r");
    EXPECT_LE(most_given, 512u);
    EXPECT_EQ(line.output().find(ServerFrame(8, Code(1009)), handshake), std::string::npos);
  }
}

// A caller's close is answered as RFC 6455 has it: with his own code where an endpoint may
// send it, never with 1005, 1006 or 1015; a code none may send or a body of one byte is a
// protocol error (1002), a reason that is no UTF-8 invalid data (1007).
TEST(WebSocketFrames, ACloseIsAnsweredWithACodeThatMayBeSent) {
  struct Case {
    std::string body;
    int answer;
  } cases[] = {
      {"", 1000},
      {Code(1000), 1000},
      {Code(1001) + "going away", 1001},
      {Code(1011), 1011},
      {Code(3000), 3000},
      {Code(4999) + "mine", 4999},
      {Code(1005), 1002},
      {Code(1006), 1002},
      {Code(1015), 1002},
      {Code(1004), 1002},
      {Code(0), 1002},
      {Code(999), 1002},
      {Code(2999), 1002},
      {Code(5000), 1002},
      {Code(65535), 1002},
      {std::string("\x03"), 1002},
      {Code(1000) + "caf\xC3\xA9", 1000},
      {Code(1000) + "\xC3", 1007},
      {Code(1000) + "\xC0\x80", 1007},
      {Code(1000) + "\xED\xA0\x80", 1007},
      {Code(1000) + "\xF4\x90\x80\x80", 1007},
      {Code(1000) + "\xFF", 1007},
  };
  for (const Case& c : cases) {
    FakeLink line;
    line.Type(Handshake() + Frame(8, c.body));
    WebSocketLink link(line);
    ASSERT_TRUE(std::holds_alternative<std::monostate>(link.Open(kHost, line.Now() + Ms(5000))));
    const std::size_t handshake = line.output().size();
    std::string input;
    while (link.Wait(std::nullopt, 64, input) == LinkEvent::kInput) {}
    EXPECT_EQ(line.output().substr(handshake), ServerFrame(8, Code(c.answer)))
        << "a close of " << c.body.size() << " bytes";
  }
}

// What the program sends is one binary frame a send; an ordinary end closes with 1000, and
// a line still stuck with output gets nothing more.
TEST(WebSocketFrames, EverySendIsOneBinaryFrameAndTheEndSaysSo) {
  {
    FakeLink line;
    line.HangUpAtEnd(false);
    line.Type(Handshake());
    std::size_t handshake = 0;
    {
      WebSocketLink link(line);
      ASSERT_TRUE(std::holds_alternative<std::monostate>(link.Open(kHost, line.Now() + Ms(5000))));
      handshake = line.output().size();
      EXPECT_TRUE(link.Send("\x1B[2J"));
      EXPECT_TRUE(link.Send(std::string(200, '-')));
      EXPECT_TRUE(link.Send(""));
    }
    EXPECT_EQ(line.output().substr(handshake), ServerFrame(2, "\x1B[2J") +
                                                   ServerFrame(2, std::string(200, '-')) +
                                                   ServerFrame(8, Code(1000)));
  }
  {
    FakeLink line;
    line.HangUpAtEnd(false);
    line.Type(Handshake());
    {
      WebSocketLink link(line);
      ASSERT_TRUE(std::holds_alternative<std::monostate>(link.Open(kHost, line.Now() + Ms(5000))));
      line.StallAfter(line.output().size() + 2);
      EXPECT_TRUE(link.Send("stuck"));
    }
    EXPECT_EQ(line.output().find('\x88'), std::string::npos) << "no close behind stuck output";
  }
}

// What a client may not send: each ends the line with its close code, and nothing of it is
// a key.
TEST(WebSocketFrames, ABrokenOrOversizedFrameIsRefusedWithItsCode) {
  struct Case {
    std::string name, frames;
    int code;
  } cases[] = {
      {"a text message", Frame(1, "hello"), 1003},
      {"an unmasked frame", Frame(2, "ab", true, false), 1002},
      {"a reserved bit", std::string(1, '\xC2') + Frame(2, "ab").substr(1), 1002},
      {"an unknown opcode", Frame(3, "ab"), 1002},
      {"an unknown control opcode", Frame(11, ""), 1002},
      {"a continuation with no message", Frame(0, "ab"), 1002},
      {"a new message inside another", Frame(2, "ab", false) + Frame(2, "cd"), 1002},
      {"a fragmented ping", Frame(9, "ab", false), 1002},
      {"a ping over 125 bytes", Frame(9, std::string(126, 'p')), 1002},
      {"a frame over 1 MiB", Frame(2, std::string(WebSocketLink::kMostMessage + 1, 'q')), 1009},
      {"a message over it in fragments",
       Frame(2, std::string(600000, 'q'), false) + Frame(0, std::string(448577, 'q')), 1009},
  };
  for (const Case& c : cases) {
    Opened ws(c.frames + Frame(2, "after"));
    const std::string input = ws.ReadAll();
    EXPECT_EQ(input.find("after"), std::string::npos) << c.name;
    if (c.code != 1009) {
      EXPECT_EQ(input.find('q'), std::string::npos) << c.name;
    }
    EXPECT_TRUE(ws.Sent().ends_with(ServerFrame(8, Code(c.code)))) << c.name;
  }
  // A message of exactly the bound is a message.
  Opened ws(Frame(2, std::string(kInputBound, 'q')));
  EXPECT_EQ(ws.ReadAll().size(), kInputBound);
}

// A huge frame is refused from its header, never read: the line keeps the rest; a flood of
// small frames is read no faster than the program takes it.
TEST(WebSocketFrames, AHugeFrameWaitsInTheLineAndAFloodIsReadAsTaken) {
  {
    // Binary, masked, 256 MiB long, then its mask.
    const std::string header("\x82\xFF\0\0\0\0\x10\0\0\0\x37\xFA\x21\x3D", 14);
    Opened ws(header + std::string(1 << 20, 'q'));
    EXPECT_EQ(ws.ReadAll(), "");
    EXPECT_TRUE(ws.Sent().ends_with(ServerFrame(8, Code(1009))));
    EXPECT_LE(ws.line.max_input(), kInputBound);
  }
  {
    std::string flood;
    for (int i = 0; i < 20000; ++i) flood += Frame(2, "q");
    Opened ws(flood);
    ws.line.HangUpAtEnd(false);
    std::string input;
    EXPECT_EQ(ws.link.Wait(std::nullopt, 10, input), LinkEvent::kInput);
    EXPECT_LE(input.size(), 10u);
    EXPECT_LE(ws.line.max_input(), WebSocketLink::kMostHandshake) << "the handshake's read";
  }
}

}  // namespace
}  // namespace zoq
