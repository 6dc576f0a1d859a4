#include "line/line_type.h"

#include "line/telnet_link.h"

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

std::variant<std::unique_ptr<Link>, LinkEvent> StartPlain(Link& line, Clock::time_point) {
  return std::make_unique<PlainLink>(line);
}

std::variant<std::unique_ptr<Link>, LinkEvent> StartTelnet(Link& line,
                                                           Clock::time_point deadline) {
  auto telnet = std::make_unique<TelnetLink>(line);
  if (auto ended = telnet->Negotiate(deadline)) return *ended;
  return std::unique_ptr<Link>(std::move(telnet));
}

// clang-format off
constexpr LineType kLineTypes[] = {
    {"plain",  1, LineType::Handle::kTerminal,        "",         StartPlain},
    {"telnet", 2, LineType::Handle::kConnectedSocket, "--telnet", StartTelnet},
};
// clang-format on

}  // namespace

std::span<const LineType> LineTypes() { return kLineTypes; }

const LineType& PlainLine() { return kLineTypes[0]; }

const LineType* LineTypeOfDoor32(int door32_type) {
  for (const LineType& type : kLineTypes)
    if (type.door32_type == door32_type) return &type;
  return nullptr;
}

const LineType* LineTypeOfOption(std::string_view option) {
  for (const LineType& type : kLineTypes)
    if (!type.option.empty() && type.option == option) return &type;
  return nullptr;
}

}  // namespace zoq
