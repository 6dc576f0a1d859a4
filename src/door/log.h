// The sysop's log: one line to the system log (facility daemon, ident "zoq-appgen"), never
// standard error, which under inetd is the caller's socket.
#pragma once

#include <functional>
#include <string>

#include "applications/run_log.h"

namespace zoq {

// One line to the system log; it never waits more than a moment.
void LogLine(const std::string& line);

// The sysop's lines of one caller's run, naming the caller: each application kept in the
// inbox, or not kept there, and how the session ended.
class SysopLog final : public RunLog {
 public:
  using Line = std::function<void(const std::string& line)>;
  explicit SysopLog(std::string caller, Line line = LogLine);
  SysopLog(const SysopLog&) = delete;
  SysopLog& operator=(const SysopLog&) = delete;

  void Kept(std::string_view suffix, std::string_view handle, std::string_view name) const;
  void NotKept(std::string_view suffix, int error) const;
  void Ended(const ProgramEnd& end) const;
  void DecisionShown(std::string_view suffix, std::string_view handle, std::string_view name,
                     bool accepted) const;

 private:
  std::string caller_;
  std::string network_;  // ", network P/64" after each line of an IPv6 caller, else empty
  Line line_;
};

// Who is on the line, for the log: the address the service manager names (REMOTE_ADDR), else
// the socket's peer on `fd`, else "local"; where that is the web server on this machine, the
// address it appended last to `forwarded_for` (the line's X-Forwarded-For). Only an
// address's own characters pass, so nothing a caller controls can forge a log line.
std::string CallerAddress(int fd, std::string_view forwarded_for = {});

}  // namespace zoq
