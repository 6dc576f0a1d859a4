// Runs the real program in a pseudo-terminal and prints, for each output profile, the bytes
// sent from start to the finished menu and the time from the first byte to the marker.
#include <chrono>
#include <cstdio>

#include "support/pty_session.h"

using namespace zoq::testing;
using Clock = std::chrono::steady_clock;

int main() {
  std::printf("%-8s %12s %16s\n", "profile", "menu bytes", "first byte->menu");
  for (const char* locale : {"C.UTF-8", "C"}) {
    SessionOptions options;
    options.locale = locale;
    PtySession session(options);
    if (!session.WaitFor([](const VTermScreenModel&) { return true; }) ||
        !session.WaitFor([&](const VTermScreenModel&) { return !session.raw_output().empty(); })) {
      return 1;
    }
    const auto first_byte = Clock::now();
    if (!session.WaitForMenu()) return 1;
    const double seconds = std::chrono::duration<double>(Clock::now() - first_byte).count();
    std::printf("%-8s %12zu %15.3fs\n", locale[1] == '.' ? "UTF-8" : "CP437",
                session.raw_output().size(), seconds);
  }
  return 0;
}
