/*
 * Runs a program in a child process behind a pseudo-terminal, two pipes or a socket, and plays the
 * terminal at the other end. ReadSome fetches output and Take passes it, unwrapped from WebSocket
 * frames where a handshake was given, to raw_ and screen_; input goes out through Send, which adds
 * frames, or through Write, which doesn't. Nothing reads in the background, so the screen advances
 * only while a caller is in ReadSome or one of the waits built on it. Running collects the exit
 * status once and stores it for every later question.
 */
#include "support/pty_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "console/cp437.h"
#include "driver/menu_screen.h"

namespace zoq::testing {

std::string ProgramPath() { return ZOQ_PROGRAM; }

std::string MakeTemporaryDirectory() {
  // mkdtemp replaces the six X's in place, so it needs a writable string, and the directory it
  // makes is open to its owner only.
  std::string pattern = (std::filesystem::temp_directory_path() / "zoq-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void RemoveDirectory(const std::string& path) {
  std::error_code ignored;
  // Entries can't be removed from a directory its owner may not write to, so the owner's bits come
  // back first, on the top directory only. Errors are dropped, which lets the destructor call
  // this.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

// Fills ends[0] with the caller's side and ends[1] with the program's. All descriptors are
// close-on-exec, so only copies made with dup2 reach the new program.
bool ConnectedPair(bool tcp, int ends[2]) {
  if (!tcp) return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0, which asks the kernel for a free one; getsockname then writes the chosen
  // port into address for the connect below.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool made = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ends[0] = made ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  // This can finish before accept4 runs, because the kernel completes the connection in the
  // listener's backlog; one thread can therefore do both.
  made = made && connect(ends[0], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ends[1] = made ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  close(listener);
  return ends[1] >= 0;
}

// The initializer of screen_ reads options_, not the parameter, which has already been moved from,
// so options_ must be declared before screen_. Without an explicit terminal, locale "C" selects
// CP437 and any other locale UTF-8.
PtySession::PtySession(SessionOptions options)
    : options_(std::move(options)),
      screen_(options_.terminal.value_or(options_.locale == "C" ? OutputProfile::kCp437
                                                                : OutputProfile::kUtf8),
              options_.columns, options_.rows) {
  directory_ = options_.directory;
  if (directory_.empty()) {
    directory_ = MakeTemporaryDirectory();
    own_directory_ = true;
  }
  program_ = ProgramPath();
  if (options_.user) {
    // Another user may not reach the build (a checkout under a private home): a copy of the
    // program where anyone may run it.
    program_copy_ = MakeTemporaryDirectory();
    // mkdtemp left the directory at mode 0700; other users need the execute bit to reach the copy
    // inside.
    chmod(program_copy_.c_str(), 0755);
    program_ = program_copy_ + "/zoq-appgen";
    std::filesystem::copy_file(ProgramPath(), program_);
    chmod(program_.c_str(), 0755);
  }
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options_.columns);
  size.ws_row = static_cast<unsigned short>(options_.rows);
  if (options_.pipes) {
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], 0);
      dup2(output[1], 1);
      // These pipes aren't close-on-exec. If the child kept input[1], it would hold its own input
      // open and never see end of file when the session closes its end.
      for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
      setsid();
    } else {
      close(input[0]);
      close(output[1]);
      master_ = output[0];
      to_program_ = input[1];
      // A smaller pipe makes the program block sooner when nobody reads; the kernel may round the
      // size up.
      if (options_.pipe_capacity) fcntl(master_, F_SETPIPE_SZ, *options_.pipe_capacity);
    }
  } else if (options_.socket || options_.tcp) {
    int ends[2];
    if (!ConnectedPair(options_.tcp, ends)) throw std::runtime_error("no connected pair");
    pid_ = fork();
    if (pid_ == 0) {
      close(ends[0]);
      dup2(ends[1], 0);
      dup2(ends[1], 1);
      close(ends[1]);
      setsid();  // no controlling terminal, as for a door
    } else {
      if (options_.keep_program_end) {
        // While this copy is open, the program's exit doesn't end the connection, so reads here
        // time out instead of meeting end of file.
        program_end_ = ends[1];
      } else {
        close(ends[1]);
      }
      master_ = ends[0];
    }
  } else {
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
  }
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // From here to execv only the child runs. It leaves with _exit so that the parent's exit
    // handlers and copied stdio buffers don't run twice; WaitForExit then reports 120 for the
    // directory, 121 for the user and 127 for a failed exec.
    if (chdir(directory_.c_str()) != 0) _exit(120);
    setenv("LC_ALL", options_.locale.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    // Set last, so a test's own LC_ALL or TERM replaces the two above.
    for (const auto& [name, value] : options_.environment) setenv(name.c_str(), value.c_str(), 1);
    if (options_.file_size_limit) {
      // An ignored signal stays ignored across exec, so a write beyond the limit fails with EFBIG
      // instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(*options_.file_size_limit),
                   static_cast<rlim_t>(*options_.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options_.open_files_limit) {
      rlimit limit{static_cast<rlim_t>(*options_.open_files_limit),
                   static_cast<rlim_t>(*options_.open_files_limit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (options_.user) {
      // The groups must go before the user, since after setuid the process no longer has the right
      // to change them.
      if (setgroups(0, nullptr) != 0 || setgid(*options_.user) != 0 || setuid(*options_.user) != 0)
        _exit(121);
    }
    std::vector<std::string> command = options_.command;
    if (command.empty()) {
      command = {program_};
      command.insert(command.end(), options_.arguments.begin(), options_.arguments.end());
      // ZOQ_VALGRIND_LOGS: run the program under memcheck, a log file per process there.
      if (const char* logs = getenv("ZOQ_VALGRIND_LOGS")) {
        // Memcheck turns the exit status into 99 when it finds errors, so a leak shows up in
        // WaitForExit; it replaces %p with the process id.
        command = {"/usr/bin/valgrind",
                   "--quiet",
                   "--error-exitcode=99",
                   "--leak-check=full",
                   "--show-leak-kinds=definite,indirect,possible",
                   "--errors-for-leak-kinds=definite,indirect,possible",
                   std::string("--log-file=") + logs + "/memcheck.%p",
                   program_};
        command.insert(command.end(), options_.arguments.begin(), options_.arguments.end());
      }
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of command, which must not change before execv. execv
    // doesn't search PATH, so the first element has to be a path.
    for (auto& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The handshake is plain HTTP text and goes out unframed; Take looks for its answer before it
  // reads any frame.
  if (options_.websocket_handshake) Write(*options_.websocket_handshake);
}

PtySession::~PtySession() {
  if (Running()) {
    // Asked to stop, the program ends as it would for its sysop, checks and all.
    kill(pid_, SIGTERM);
    // Output isn't read during this wait, so a program stuck writing to a full terminal can use up
    // the five seconds and is then killed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Running() && std::chrono::steady_clock::now() < deadline) usleep(2000);
    if (Running()) kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  // Closed only after the program has ended, since closing a pseudo-terminal earlier would hang up
  // on it.
  CloseTerminal();
  if (program_end_ >= 0) close(program_end_);
  if (own_directory_) RemoveDirectory(directory_);
  if (!program_copy_.empty()) RemoveDirectory(program_copy_);
}

// Polls without blocking. wait4 can report a child only once, so the status, signal, peak memory
// and processor time are all saved at that moment, and later calls return early on status_. Death
// by a signal gives status -1 and sets killed_by_.
bool PtySession::Running() {
  if (status_ || pid_ <= 0) return false;
  int status;
  rusage usage{};
  pid_t done = wait4(pid_, &status, WNOHANG, &usage);
  if (done == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) killed_by_ = WTERMSIG(status);
    peak_memory_kib_ = usage.ru_maxrss;
    // User and system time together: 0 s with 300000 µs and 50000 µs gives 0.35.
    cpu_seconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return false;
  }
  return true;
}

void PtySession::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // Only pipes have a separate descriptor for input; a terminal or socket carries both
    // directions on master_. A write may take part of the bytes, hence the loop.
    ssize_t n = write(to_program_ >= 0 ? to_program_ : master_, bytes.data(), bytes.size());
    if (n <= 0) throw std::runtime_error("write to the pseudo-terminal failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtySession::Send(std::string_view bytes) {
  if (!options_.websocket_handshake) return Write(bytes);
  // A browser's frame: binary, masked (a fixed mask will do), its length in the shortest form.
  std::string frame = "\x82";
  if (bytes.size() < 126) {
    frame += static_cast<char>(0x80 | bytes.size());
  } else {
    // 0xFE is the mask bit 0x80 plus 126, which announces a two-byte length, high byte first: 300
    // bytes are sent as 0x01 0x2C.
    frame += '\xFE';
    frame += static_cast<char>(bytes.size() >> 8);
    frame += static_cast<char>(bytes.size() & 0xFF);
  }
  const char mask[4] = {'\x5A', '\x0F', '\x33', '\xC1'};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) frame += static_cast<char>(bytes[i] ^ mask[i % 4]);
  Write(frame);
}

// Bytes arrive in arbitrary pieces, so an unfinished answer or frame waits in websocket_in_ until
// a later call completes it.
void PtySession::Take(std::string_view bytes) {
  if (!options_.websocket_handshake) {
    raw_.append(bytes);
    screen_.Feed(bytes);
    return;
  }
  websocket_in_.append(bytes);
  if (!websocket_open_) {
    const std::size_t end = websocket_in_.find("\r\n\r\n");
    if (end == std::string::npos) return;
    websocket_answer_ = websocket_in_.substr(0, end + 4);
    // One read may bring the answer and the first frames together; what follows the blank line
    // stays for the loop below.
    websocket_in_.erase(0, end + 4);
    websocket_open_ = true;
  }
  for (;;) {
    if (websocket_in_.size() < 2) return;
    const auto first = static_cast<unsigned char>(websocket_in_[0]);
    std::size_t length = static_cast<unsigned char>(websocket_in_[1]) & 0x7F;
    std::size_t header = 2;
    if (length == 126) {
      if (websocket_in_.size() < 4) return;
      length = (static_cast<unsigned char>(websocket_in_[2]) << 8) |
               static_cast<unsigned char>(websocket_in_[3]);
      header = 4;
    } else if (length == 127) {
      throw std::runtime_error("a frame longer than any screen");
    }
    // For 0x82 0x05 and five bytes of text, header is 2 and length 5, so seven bytes must be here
    // before the frame is taken.
    if (websocket_in_.size() < header + length) return;
    const std::string payload = websocket_in_.substr(header, length);
    websocket_in_.erase(0, header + length);
    // The low four bits are the opcode, and 8 is a close. Its first two bytes are the code, 0x03
    // 0xE8 being 1000; an empty close is stored as 0.
    if ((first & 0x0F) == 0x8) {
      websocket_close_ = payload.size() >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) |
                                                   static_cast<unsigned char>(payload[1])
                                             : 0;
    } else {
      raw_ += payload;
      screen_.Feed(payload);
    }
  }
}

// Returns false on a timeout, end of file, error or closed terminal alike, so callers need Running
// to tell a quiet program from a finished one.
bool PtySession::ReadSome(std::chrono::milliseconds timeout) {
  if (master_ < 0) return false;
  pollfd pfd{master_, POLLIN, 0};
  if (poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[8192];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  Take(std::string_view(buffer, static_cast<std::size_t>(n)));
  // Replies go through Send, so they are framed like typed input. A failed reply doesn't undo the
  // read: the output is already on the screen.
  const std::string answers = screen_.TakeAnswers();
  if (options_.answers && !answers.empty()) {
    try {
      Send(answers);
    } catch (const std::runtime_error&) {
      // the program has gone
    }
  }
  return true;
}

bool PtySession::WaitFor(const std::function<bool(const VTermScreenModel&)>& done,
                         std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(screen_)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Waiting at most 100 ms at a time lets an exit be noticed long before the deadline.
    if (!ReadSome(std::min(left, std::chrono::milliseconds(100))) && !Running()) {
      // A finished program may have left output in the kernel's buffer, so that is read before the
      // last verdict.
      while (ReadSome(std::chrono::milliseconds(50))) {
      }
      return done(screen_);
    }
  }
  return true;
}

bool PtySession::WaitForText(int row, const std::string& utf8_text,
                             std::chrono::milliseconds timeout) {
  return WaitFor(
      [&](const VTermScreenModel& s) {
        return s.RowText(row).find(utf8_text) != std::string::npos;
      },
      timeout);
}

// Frame, marker and cursor must all be right in the same state; the marker alone doesn't count
// while the cursor is elsewhere.
bool PtySession::WaitForMenu(int row) {
  return WaitFor([row](const VTermScreenModel& s) {
    return s.At(58, kMenuBottomRow).glyph == U'─' && s.At(kMarkerColumn, row).glyph == U'∙' &&
           s.cursor_column() == kMarkerColumn + 1 &&
           s.cursor_row() == row;
  });
}

// Returns the exit status, or -1 for a timeout or death by a signal. It keeps reading meanwhile,
// since a program blocked on a full buffer would never exit.
int PtySession::WaitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    // Once the output is closed ReadSome returns at once, and the sleep keeps this loop from
    // spinning.
    if (!ReadSome(std::chrono::milliseconds(20))) usleep(1000);
  }
  while (ReadSome(std::chrono::milliseconds(20))) {
  }
  return status_.value_or(-1);
}

void PtySession::CloseTerminal() {
  if (to_program_ >= 0) close(to_program_);
  if (master_ >= 0) close(master_);
  master_ = to_program_ = -1;
}

// Acts only with pipes, where output can close while input stays open; ReadSome then returns false
// and Write still works.
void PtySession::CloseOutput() {
  if (master_ >= 0 && to_program_ >= 0) close(master_);
  if (to_program_ >= 0) master_ = -1;
}

void PtySession::Signal(int signal_number) { kill(pid_, signal_number); }

// Changes the soft and hard limit of the program while it runs, unlike the limits set before exec.
void PtySession::SetLimit(int resource, long value) {
  rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  if (prlimit(pid_, static_cast<__rlimit_resource>(resource), &limit, nullptr) != 0) {
    throw std::runtime_error("prlimit failed");
  }
}

void PtySession::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  // On a pseudo-terminal the kernel also sends SIGWINCH to the foreground processes. screen_ keeps
  // the size it was built with.
  ioctl(master_, TIOCSWINSZ, &size);
}

}  // namespace zoq::testing
