/*
 * Turns a caller's handle into a name for the inbox, and holds the inbox directory open as a
 * descriptor. InboxName builds on InboxHandle, which puts the candidates through SafeFileName in
 * turn and takes the first that leaves something. A failed opening does not throw here: the
 * negated errno is kept in the descriptor's place.
 */
#include "applications/inbox.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>

namespace zoq {

Inbox::Inbox(const std::string& path, std::string drop)
    : directory(new int([&] {
                  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                  return fd >= 0 ? fd : -errno;
                }()),
                [](const int* fd) {
                  // A negative value is a kept error, not a descriptor, so there is only the
                  // integer to free.
                  if (*fd >= 0) close(*fd);
                  delete fd;
                }),
      drop_handle(std::move(drop)) {}

std::string SafeFileName(std::string_view handle) {
  std::string safe;
  for (char c : handle) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = byte < 0x80 && (std::isalnum(byte) || c == '_' || c == '-');
    const char out = kept ? c : '_';
    if (out == '_' && !safe.empty() && safe.back() == '_') continue;
    safe.push_back(out);
  }
  // For "--Dr. X!" the loop leaves "--Dr_X_", and trimming to indexes 2 to 5 gives "Dr_X".
  const std::size_t first = safe.find_first_not_of("_-");
  if (first == std::string::npos) return "";
  safe = safe.substr(first, safe.find_last_not_of("_-") - first + 1);
  return safe.substr(0, 32);
}

std::string InboxHandle(std::string_view handle, std::string_view drop_handle) {
  // The BBS's word for who the caller is comes before what he typed: he cannot file under
  // another's name.
  std::string name = SafeFileName(drop_handle);
  if (name.empty()) name = SafeFileName(handle);
  if (name.empty()) name = "CALLER";
  return name;
}

std::string InboxName(std::string_view handle, std::string_view drop_handle,
                      std::string_view suffix) {
  return InboxHandle(handle, drop_handle) + "_" + std::string(suffix) + ".APP";
}

}  // namespace zoq
