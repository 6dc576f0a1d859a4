#include "door/log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <syslog.h>

#include <cstdlib>

namespace zoq {

namespace {

// An IPv4 or IPv6 address as text, or empty where `text` is something else.
std::string AddressOnly(const std::string& text) {
  if (text.empty() || text.size() > INET6_ADDRSTRLEN) return "";
  for (char c : text) {
    const bool part = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                      c == '.' || c == ':';
    if (!part) return "";
  }
  return text;
}

}  // namespace

void LogLine(const std::string& line) {
  static const bool opened = [] {
    openlog("zoq-appgen", LOG_PID | LOG_NDELAY, LOG_DAEMON);
    return true;
  }();
  (void)opened;
  syslog(LOG_INFO, "%s", line.c_str());
}

std::string CallerAddress(int fd) {
  if (const char* named = std::getenv("REMOTE_ADDR")) {
    const std::string address = AddressOnly(named);
    // Behind the web server on this machine, the caller is the address it appended last to
    // X-Forwarded-For; the ones before it are the caller's own word.
    const char* forwarded = std::getenv("HTTP_X_FORWARDED_FOR");
    if ((address == "127.0.0.1" || address == "::1") && forwarded) {
      std::string last(forwarded);
      last = last.substr(last.rfind(',') == std::string::npos ? 0 : last.rfind(',') + 1);
      last.erase(0, last.find_first_not_of(' '));
      if (!AddressOnly(last).empty()) return last;
    }
    return address.empty() ? "unknown" : address;
  }
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  char text[INET6_ADDRSTRLEN] = {};
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
    if (peer.ss_family == AF_INET &&
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text)) {
      return text;
    }
    if (peer.ss_family == AF_INET6 &&
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text,
                  sizeof text)) {
      return text;
    }
  }
  return "local";
}

}  // namespace zoq
