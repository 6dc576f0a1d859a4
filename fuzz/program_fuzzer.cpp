// The whole program driven by arbitrary bytes on its line: no crash, no hang, a file that
// holds only its fixed texts, answer bytes 20h to FFh and CR LF, and no control sequence from
// the input ever sent back to the terminal.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/main_loop.h"
#include "support/fake_link.h"

namespace {

using namespace zoq;

// Every control byte sent is one the renderer itself uses, and every ESC starts a sequence
// that it sends: CSI with digits and ";" then a final from its own list, the two private
// modes of the UTF-8 profile, or its reverse index (ESC M).
bool OnlyOwnSequences(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 0x20 || c == '\r' || c == '\n' || c == '\b' || c == '\a') continue;
    if (c == 0x1B && i + 1 < out.size() && out[i + 1] == 'M') {
      ++i;
      continue;
    }
    if (c != 0x1B || i + 1 >= out.size() || out[i + 1] != '[') return false;
    std::size_t j = i + 2;
    if (out.compare(j, 3, "?7l") == 0 || out.compare(j, 3, "?7h") == 0) {
      i = j + 2;
      continue;
    }
    while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';'))
      ++j;
    if (j >= out.size() || std::string_view("HABCDGdJKmr").find(out[j]) == std::string_view::npos) {
      return false;
    }
    i = j;
  }
  return true;
}

bool OnlyFileBytes(const std::string& file) {
  for (std::size_t i = 0; i < file.size(); ++i) {
    const auto c = static_cast<unsigned char>(file[i]);
    if (c >= 0x20) continue;
    if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c == 0x10 && file.compare(i - 1, 7, " \x10 DRX_") == 0) continue;  // the trailer's arrow
    return false;
  }
  return file.size() >= 2 && file.compare(file.size() - 2, 2, "\r\n") == 0;
}

}  // namespace

// The program writes its files in the current directory: a scratch one, removed at the end.
static std::string g_scratch;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_scratch = (std::filesystem::temp_directory_path() / "zoq-fuzz-XXXXXX").string();
  if (!mkdtemp(g_scratch.data())) std::abort();
  std::filesystem::current_path(g_scratch);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (OutputProfile profile : {OutputProfile::kUtf8, OutputProfile::kCp437}) {
    testing::FakeLink link;
    std::size_t i = 0;
    while (i < size) {
      // Each chunk: one byte for its length (0-31) and the gap before it (0-700 ms).
      const std::uint8_t header = data[i++];
      const std::size_t length = std::min<std::size_t>(header & 0x1F, size - i);
      link.Type(std::string(reinterpret_cast<const char*>(data + i), length),
                std::chrono::milliseconds((header >> 5) * 100));
      i += length;
    }
    const int status = RunProgram(link, {.profile = profile});
    if (status != 0 && status != 255) std::abort();
    if (!OnlyOwnSequences(link.output())) std::abort();
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!OnlyFileBytes(file)) std::abort();
      std::filesystem::remove(entry.path());
    }
  }
  return 0;
}
