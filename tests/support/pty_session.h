// The built program in a pseudo-terminal of 80 x 25, its output shown by libvterm.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/vterm_screen.h"
#include "driver/menu_screen.h"

namespace zoq::testing {

struct SessionOptions {
  std::string locale = "C.UTF-8";  // "C" for the CP437 profile
  // The character set the test's terminal shows; by default the one the locale says.
  std::optional<OutputProfile> terminal;
  std::string directory;  // the program's working directory; a new one if empty
  int columns = 80;
  int rows = 25;
  std::optional<long> file_size_limit;   // RLIMIT_FSIZE, with SIGXFSZ ignored
  std::optional<long> open_files_limit;  // RLIMIT_NOFILE
  std::vector<std::string> command;      // instead of the program (a shell around it)
  std::vector<std::pair<std::string, std::string>> environment;  // set for the program
  // Standard input and output as one end of a socket pair, as BBS software may start a door,
  // instead of a pseudo-terminal.
  bool socket = false;
  // Or one end of a TCP connection on the loopback address, as inetd or a service manager
  // hands it over.
  bool tcp = false;
  // Standard input and output as two pipes, the other way BBS software may start a door.
  bool pipes = false;
  // With pipes: the output pipe's capacity, so that a reader that stops reading stops the
  // program's writes soon.
  std::optional<int> pipe_capacity;
  // The terminal answers what the program asks of it (the cursor's position), as a real one
  // does; a line with no terminal behind it says nothing.
  bool answers = true;
  // The program's command-line options.
  std::vector<std::string> arguments;
  // The program runs as this user and group (a test run as root drops its privileges).
  std::optional<unsigned> user;
  // A socket or TCP line: the test keeps a duplicate of the program's end, which it never
  // reads, to see what has reached the program and what still waits there for it.
  bool keep_program_end = false;
  // A socket line that speaks WebSocket, as nginx passes a browser's on: this handshake
  // (HTTP, with its blank line) is sent first, the answer's head kept, then the program's
  // binary frames go to the screen and every Send is one masked binary frame.
  std::optional<std::string> websocket_handshake;
};

class PtySession {
 public:
  explicit PtySession(SessionOptions options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void Send(std::string_view bytes);
  // Reads output until `done` holds; false if it did not within `timeout`.
  bool WaitFor(const std::function<bool(const VTermScreenModel&)>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  bool WaitForText(int row, const std::string& utf8_text,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // The menu finished and waiting, marker on `row`.
  bool WaitForMenu(int row = kFirstMenuRow);
  // Reads what is left and waits for the program to end; its exit status, or -1 (signal, or
  // still running after `timeout`).
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  void CloseTerminal();                // a hang-up: the line's other end goes away
  void CloseOutput();                  // pipes: the output's reader goes away, input stays
  void Resize(int columns, int rows);  // the window changes size (a pseudo-terminal only)
  void Signal(int signal_number);
  // Sets a resource limit of the running program, as prlimit(1) would.
  void SetLimit(int resource, long value);

  const VTermScreenModel& screen() const { return screen_; }
  const std::string& raw_output() const { return raw_; }
  const std::string& directory() const { return directory_; }
  pid_t pid() const { return pid_; }
  bool Running();
  // The program's peak resident memory in KiB, once it has ended.
  std::optional<long> peak_memory_kib() const { return peak_memory_kib_; }
  // The CPU time it used, once it has ended.
  std::optional<double> cpu_seconds() const { return cpu_seconds_; }
  // How it ended: the signal that killed it, if one did.
  std::optional<int> killed_by() const { return killed_by_; }
  // The descriptor the test writes the program's input to.
  int input_fd() const { return to_program_ >= 0 ? to_program_ : master_; }
  // With keep_program_end: the program's end of its line.
  int program_end() const { return program_end_; }
  // A WebSocket line: the head of the handshake's answer, and the close code the program
  // sent (0: a close without one), once they have come.
  const std::string& websocket_answer() const { return websocket_answer_; }
  std::optional<int> websocket_close() const { return websocket_close_; }

 private:
  bool ReadSome(std::chrono::milliseconds timeout);
  void Write(std::string_view bytes);
  void Take(std::string_view bytes);  // output of the program: to the screen, or unframed

  SessionOptions options_;
  std::string directory_;
  bool own_directory_ = false;
  std::string program_;       // the program run: the build's, or a copy another user reaches
  std::string program_copy_;  // where that copy is, if there is one
  VTermScreenModel screen_;
  std::string raw_;
  int master_ = -1;      // the program's line: reading its output
  int to_program_ = -1;  // writing its input (the same descriptor but for pipes)
  int program_end_ = -1;  // keep_program_end: the program's end, never read here
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::optional<long> peak_memory_kib_;
  std::optional<double> cpu_seconds_;
  std::optional<int> killed_by_;
  std::string websocket_in_;  // a WebSocket line's bytes not yet decoded
  std::string websocket_answer_;
  bool websocket_open_ = false;
  std::optional<int> websocket_close_;
};

// Two connected ends: a socket pair, or a TCP connection on the loopback address.
bool ConnectedPair(bool tcp, int ends[2]);

std::string MakeTemporaryDirectory();
void RemoveDirectory(const std::string& path);
std::string ProgramPath();

}  // namespace zoq::testing
