// zoq-appgen: parses its options and runs the start-up steps (door/startup.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "door/exit_status.h"
#include "door/options.h"
#include "door/startup.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const zoq::ParsedOptions options = zoq::ParseOptions(args);
  std::fputs(options.out.c_str(), stdout);
  std::fputs(options.error.c_str(), stderr);
  // --help or --version that could not be written (a full disk, a closed pipe) failed.
  if (!options.out.empty() && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    std::fprintf(stderr, "zoq-appgen: write error: %s\n", std::strerror(errno));
    return 1;
  }
  if (!options.settings) return options.status;
  try {
    return zoq::Start(*options.settings);
  } catch (const std::exception& error) {  // a terminal that refuses raw mode, say
    std::fprintf(stderr, "zoq-appgen: %s\n", error.what());
    return zoq::exit_status::kUsage;
  }
}
