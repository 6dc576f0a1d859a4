// What the program costs on the wire and in time, for both output profiles:
//  - the bytes sent for each screen change, against the least that any renderer could send for
//    the same change in row order (support/least.h), worked out from the frames a real
//    terminal emulator shows before and after, and checked by replaying that least's stream;
//  - the time from a key to its echo, from start to the first byte, and the peak memory, on
//    the real binary in a pseudo-terminal;
//  - when the finished menu is on screen over a line of 240 bytes a second (2400 baud);
//  - with --flood: peak memory, CPU time and the time SIGTERM takes under a 10-second flood,
//    and a flood from the very first byte, unread, through each phase of the start;
//  - with --line: what the character-set probe costs at start, and the bytes a telnet caller
//    receives.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "driver/main_loop.h"
#include "support/pty_session.h"
#include "support/screen_costs.h"
#include "support/vterm_screen.h"

using namespace zoq;
using namespace zoq::testing;
using Ms = std::chrono::milliseconds;

namespace {

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Real binary: start to first byte, key to echo, peak memory.
void MeasureLive(const char* locale) {
  SessionOptions options;
  options.locale = locale;
  auto start = std::chrono::steady_clock::now();
  PtySession session(options);
  session.WaitFor([&](const VTermScreenModel&) { return !session.raw_output().empty(); });
  double first_byte_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  session.WaitForMenu();
  const std::size_t menu_bytes = session.raw_output().size();
  session.Send("2\r");
  session.WaitFor(
      [](const VTermScreenModel& s) { return s.cursor_column() == 13 && s.cursor_row() == 2; });
  std::vector<double> echo_ms;
  for (int i = 0; i < 400; ++i) {
    const std::size_t before = session.raw_output().size();
    auto sent = std::chrono::steady_clock::now();
    session.Send(i % 2 == 0 ? "x" : "\x7F");
    session.WaitFor([&](const VTermScreenModel&) { return session.raw_output().size() > before; });
    echo_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
  }
  session.Send("\x03");
  session.WaitForExit();
  std::printf(
      "  real binary in a pseudo-terminal: %zu bytes to the finished menu; start to first "
      "byte %.2f ms;\n  key to echo median %.3f ms, 99th percentile %.3f ms (%zu keys); "
      "peak memory %.1f MiB\n",
      menu_bytes, first_byte_ms, Percentile(echo_ms, 0.5), Percentile(echo_ms, 0.99),
      echo_ms.size(), static_cast<double>(session.peak_memory_kib().value_or(0)) / 1024.0);
}

// One write of `chunk` to a non-blocking descriptor, or a short wait for room; what it took.
std::size_t SendWhatFits(int fd, const std::string& chunk) {
  const ssize_t n = write(fd, chunk.data(), chunk.size());
  if (n > 0) return static_cast<std::size_t>(n);
  pollfd pfd{fd, POLLOUT, 0};
  poll(&pfd, 1, 10);
  return 0;
}

// A caller who sends as fast as the line allows for ten seconds: the program's peak memory
// and CPU time for what it read, then how long SIGTERM takes to end it under the flood.
void MeasureFlood(const char* line, char byte) {
  SessionOptions options;
  options.locale = "C";
  options.socket = std::string(line) == "socket";
  PtySession session(options);
  session.WaitFor([&](const VTermScreenModel&) { return !session.raw_output().empty(); });
  const int fd = session.input_fd();
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> sent{0};
  std::thread flood([&] {
    const std::string chunk(4096, byte);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    while (!stop) sent += SendWhatFits(fd, chunk);
  });
  // The screen is read all along, as a caller's terminal would.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end)
    session.WaitFor([](const VTermScreenModel&) { return false; }, Ms(100));
  auto signalled = std::chrono::steady_clock::now();
  session.Signal(SIGTERM);
  const int status = session.WaitForExit();
  const double exit_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - signalled)
          .count();
  stop = true;
  flood.join();
  const double mib = static_cast<double>(sent.load()) / (1024.0 * 1024.0);
  std::printf(
      "  flood of %s over a %s, 10 s: %.1f MiB taken; peak memory %.1f MiB; CPU %.2f s "
      "(%.3f s per MiB); SIGTERM to exit %.1f ms (status %d)\n",
      byte == '\r' ? "CR" : "ignored bytes", line, mib,
      static_cast<double>(session.peak_memory_kib().value_or(0)) / 1024.0,
      session.cpu_seconds().value_or(0), mib > 0 ? session.cpu_seconds().value_or(0) / mib : 0.0,
      exit_ms, status);
}

// The program's peak resident memory so far, in MiB.
double PeakMiB(pid_t pid) {
  std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!status) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return static_cast<double>(kib) / 1024.0;
}

// A caller who floods from the moment he connects and never reads: the bytes the line has
// taken and the program's peak memory at the end of each phase (telnet's negotiation, the
// probe, the title), then how long SIGTERM takes.
void MeasureFloodFromConnect(bool tcp, const std::vector<std::string>& arguments) {
  SessionOptions options;
  options.locale = "C";
  options.socket = !tcp;
  options.tcp = tcp;
  options.answers = false;
  options.arguments = arguments;
  PtySession session(options);
  const int fd = session.input_fd();
  fcntl(fd, F_SETFL, O_NONBLOCK);
  const std::string chunk(4096, 'q');
  std::size_t sent = 0;
  const auto start = std::chrono::steady_clock::now();
  std::string phases;
  for (double at : {0.9, 1.9, 3.0}) {
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(at))
      sent += SendWhatFits(fd, chunk);
    char figure[96];
    std::snprintf(figure, sizeof figure, " | %.2f MiB, %.1f MiB",
                  static_cast<double>(sent) / (1024.0 * 1024.0), PeakMiB(session.pid()));
    phases += figure;
  }
  const auto signalled = std::chrono::steady_clock::now();
  session.Signal(SIGTERM);
  const int status = session.WaitForExit();
  const double exit_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - signalled)
          .count();
  std::string name = tcp ? "TCP" : "socket pair";
  for (const std::string& argument : arguments) name += " " + argument;
  std::printf("  | %s%s | %.1f ms (status %d) |\n", name.c_str(), phases.c_str(), exit_ms,
              status);
}

// The character-set probe: start to the title's first byte, with a terminal that answers at
// once and with a line that never answers (the bound).
void MeasureProbe() {
  for (bool answers : {true, false}) {
    SessionOptions options;
    options.locale = "C";
    options.socket = true;
    options.answers = answers;
    auto start = std::chrono::steady_clock::now();
    PtySession session(options);
    session.WaitFor([&](const VTermScreenModel&) {
      return session.raw_output().find("\x1B[2J") != std::string::npos;
    });
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("  character-set probe, %s: start to the title's first byte %.1f ms\n",
                answers ? "a terminal that answers at once" : "a line that never answers", ms);
  }
}

// What a telnet caller receives for the title and the member form, against the CP437 profile
// on a plain line.
void MeasureTelnetBytes() {
  std::size_t title[2], form[2];
  for (int telnet = 0; telnet < 2; ++telnet) {
    SessionOptions options;
    options.locale = "C";
    options.socket = true;
    options.arguments = {"--charset=cp437"};
    if (telnet) options.arguments.push_back("--telnet");
    PtySession session(options);
    session.WaitForMenu();
    title[telnet] = session.raw_output().size();
    session.Send("2\r");
    session.WaitFor(
        [](const VTermScreenModel& s) { return s.cursor_column() == 13 && s.cursor_row() == 2; });
    form[telnet] = session.raw_output().size() - title[telnet];
  }
  std::printf(
      "  telnet caller: title and menu %zu bytes (CP437 plain %zu), member form %zu bytes "
      "(plain %zu, with the marker moves)\n",
      title[1], title[0], form[1], form[0]);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::string(argv[1]) == "--line") {
    MeasureProbe();
    MeasureTelnetBytes();
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--flood") {
    for (const char* line : {"socket", "pseudo-terminal"})
      for (char byte : {'\r', 'q'}) MeasureFlood(line, byte);
    std::printf(
        "  flood from connect, unread: taken and peak memory at 0.9 s, 1.9 s and 3 s; "
        "SIGTERM to exit\n");
    for (bool tcp : {false, true}) {
      for (const auto& arguments : std::vector<std::vector<std::string>>{
               {}, {"--telnet"}, {"--telnet", "--charset=cp437"}}) {
        MeasureFloodFromConnect(tcp, arguments);
      }
    }
    return 0;
  }
  for (OutputProfile profile : {OutputProfile::kUtf8, OutputProfile::kCp437}) {
    const bool utf8 = profile == OutputProfile::kUtf8;
    std::printf("%s profile\n", utf8 ? "UTF-8" : "CP437");
    // The live figures first, while this process is small: a child's peak memory counts the
    // pages it shares with its parent before exec.
    MeasureLive(utf8 ? "C.UTF-8" : "C");
    std::printf("  %-34s %8s %8s %7s %9s %7s %8s\n", "screen", "bytes", "least", "ratio",
                "any order", "ratio", "plan ms");
    const ScreenCosts costs = MeasureScreens(profile);
    for (const ScreenCost& m : costs.screens) {
      auto ratio = [&](std::size_t of) {
        return of ? static_cast<double>(m.bytes) / static_cast<double>(of) : 0.0;
      };
      std::printf("  %-34s %8zu %8zu %7.3f %9zu %7.3f %8.3f%s\n", m.name.c_str(), m.bytes,
                  m.least, ratio(m.least), m.any_order, ratio(m.any_order), 1000 * m.most_work,
                  m.least_replays ? "" : "  (the least's stream does not replay: bound wrong)");
    }
    std::printf("  finished menu on screen at 2400 baud: %.2f s (the pauses alone: 1.65 s)\n",
                costs.seconds_at_2400);
    // What a caller reads, at 2400 baud: the program's plan beside the least in row order.
    std::printf("  %-34s %19s %19s %17s %9s\n", "at 2400 baud, seconds", "readable",
                "mean letter wait", "decoration done", "in order");
    std::printf("  %-34s %9s %9s %9s %9s %8s %8s\n", "", "plan", "row order", "plan",
                "row order", "plan", "row ord.");
    for (const ScreenCost& m : costs.screens) {
      if (!m.reading || m.bytes < 100) continue;
      std::printf("  %-34s %9.2f %9.2f %9.2f %9.2f %8.2f %8.2f %9s\n", m.name.c_str(),
                  m.reading->readable, m.row_order_reading->readable, m.reading->mean_wait,
                  m.row_order_reading->mean_wait, m.reading->decorated,
                  m.row_order_reading->decorated, m.reading->in_order ? "yes" : "no");
    }
  }
  return 0;
}
