// The sysop's log: one line to the system log (facility daemon, ident "zoq-appgen"), never
// standard error, which under inetd is the caller's socket.
#pragma once

#include <string>

namespace zoq {

void LogLine(const std::string& line);

// Who is on the line, for the log: the address the service manager or websocketd names
// (REMOTE_ADDR; where that is the web server on this machine, the address it appended to
// X-Forwarded-For), else the socket's peer on `fd`, else "local". Only an address's own
// characters pass, so nothing a caller controls can forge a log line.
std::string CallerAddress(int fd);

}  // namespace zoq
