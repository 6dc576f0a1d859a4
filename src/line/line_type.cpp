#include "line/line_type.h"

#include "line/telnet_link.h"
#include "line/websocket_link.h"

namespace zoq {

namespace {

// A plain line is the caller's own: the link is it, passed through.
class PlainLink final : public Link {
 public:
  explicit PlainLink(Link& line) : line_(line) {}
  LinkEvent Wait(std::optional<Clock::time_point> deadline, std::size_t room,
                 std::string& input) override {
    return line_.Wait(deadline, room, input);
  }
  std::optional<LinkEvent> Pending() override { return line_.Pending(); }
  bool Send(std::string_view bytes) override { return line_.Send(bytes); }
  std::size_t Unsent() const override { return line_.Unsent(); }
  bool Drain(Clock::duration patience) override { return line_.Drain(patience); }
  void SetRestoreBytes(std::string_view bytes) override { line_.SetRestoreBytes(bytes); }
  Clock::time_point Now() override { return line_.Now(); }

 private:
  Link& line_;
};

Started StartPlain(Link& line, const LineStart&) { return std::make_unique<PlainLink>(line); }

// A client that answers no offer is waited for no longer than this.
constexpr auto kNegotiationBound = std::chrono::seconds(1);

Started StartTelnet(Link& line, const LineStart& how) {
  auto telnet = std::make_unique<TelnetLink>(line);
  // A timeout does not end the start: Negotiate gives no event for it, and a silent client still
  // gets its telnet link.
  if (auto ended = telnet->Negotiate(how.start + kNegotiationBound)) return *ended;
  return std::unique_ptr<Link>(std::move(telnet));
}

Started StartWebSocket(Link& line, const LineStart& how) {
  auto websocket = std::make_unique<WebSocketLink>(line);
  HandshakeOutcome opened =
      websocket->Open(how.origin_host, how.start + WebSocketLink::kHandshakeTime);
  if (auto* event = std::get_if<LinkEvent>(&opened)) return *event;
  // The address is copied into the refusal because the WebSocketLink it is read from is destroyed
  // on return.
  if (auto* refused = std::get_if<HandshakeRefused>(&opened))
    return LineRefused{std::move(refused->reason), std::string(websocket->ForwardedFor())};
  return std::unique_ptr<Link>(std::move(websocket));
}

// clang-format off
constexpr LineType kLineTypes[] = {
    {"plain",     1,            LineType::Handle::kTerminal,        "",            "",
     false, StartPlain},
    {"telnet",    2,            LineType::Handle::kConnectedSocket, "--telnet",
     "the line speaks telnet: a raw TCP socket, no BBS",
     false, StartTelnet},
    {"websocket", std::nullopt, LineType::Handle::kConnectedSocket, "--websocket",
     "the line is a WebSocket from a web server in front\non this machine (with --origin)",
     true,  StartWebSocket},
};
// clang-format on

}  // namespace

std::span<const LineType> LineTypes() { return kLineTypes; }

const LineType& PlainLine() { return kLineTypes[0]; }

const LineType* LineTypeOfDoor32(int door32_type) {
  // A row without a number never equals an int, so no door32.sys type chooses websocket.
  for (const LineType& type : kLineTypes)
    if (type.door32_type == door32_type) return &type;
  return nullptr;
}


}  // namespace zoq
