// Arbitrary bytes, split into chunks that arrive at arbitrary times, into the key decoder.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zoq;
  for (const OutputProfile* profile : kOutputProfiles) {
    KeyDecoder decoder(profile->encoding);
    Clock::time_point now{};
    std::vector<Key> keys;
    std::size_t i = 0;
    while (i < size) {
      // Each chunk: one byte for its length (0-15) and the gap before it (0-300 ms).
      const std::uint8_t header = data[i++];
      const std::size_t length = std::min<std::size_t>(header & 0x0F, size - i);
      now += std::chrono::milliseconds((header >> 4) * 20);
      decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + i), length), now, keys);
      i += length;
      if (auto deadline = decoder.Deadline(); deadline && *deadline <= now) std::abort();
    }
    decoder.Expire(now + std::chrono::seconds(1), keys);
    if (decoder.Deadline()) std::abort();  // nothing may pend forever
    for (const Key& key : keys) {
      if (key.code == 0 && key.scan == 0 && key.after_esc == 0) std::abort();  // no empty key
      if (key.code == 0x0A || key.code == 0x7F) std::abort();  // Enter and Backspace are folded
    }
  }
  return 0;
}
