// Arbitrary bytes from a telnet line, split at arbitrary places, into the telnet filter: the
// same data however the line splits it, answers that are whole commands and never more than
// one per request, and the program's own data through the line and back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "line/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zoq;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  TelnetFilter whole;
  std::string whole_data, whole_replies;
  whole.Feed(in, whole_data, whole_replies);

  TelnetFilter split;
  std::string split_data, split_replies;
  for (std::size_t i = 0; i < size;) {
    const std::size_t length = std::min<std::size_t>(1 + data[i] % 7, size - i);
    split.Feed(in.substr(i, length), split_data, split_replies);
    i += length;
  }
  if (split_data != whole_data || split_replies != whole_replies) std::abort();
  if (whole_data.size() > size) std::abort();

  std::size_t requests = 0;
  for (std::size_t i = 0; i + 1 < size; ++i) {
    const auto b = static_cast<std::uint8_t>(in[i + 1]);
    if (static_cast<std::uint8_t>(in[i]) == telnet::kIac && b >= telnet::kWill &&
        b <= telnet::kDont)
      ++requests;
  }
  if (whole_replies.size() % 3 != 0 || whole_replies.size() / 3 > requests) std::abort();
  for (std::size_t i = 0; i < whole_replies.size(); i += 3) {
    const auto verb = static_cast<std::uint8_t>(whole_replies[i + 1]);
    if (static_cast<std::uint8_t>(whole_replies[i]) != telnet::kIac || verb < telnet::kWill ||
        verb > telnet::kDont)
      std::abort();
  }

  TelnetFilter back;
  std::string back_data, back_replies;
  back.Feed(TelnetFilter::Escape(in), back_data, back_replies);
  if (back_data != in || !back_replies.empty()) std::abort();
  return 0;
}
