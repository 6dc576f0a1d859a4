// The applications inbox: every finished application is kept there as well, under the name
// its note asks for, and nothing there is ever replaced.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zoq {

struct Inbox {
  // Opens the directory at `path` once: every file there is made relative to it, so that the
  // path swapped for a link later leads nowhere. Where it cannot be opened, every file made
  // there fails.
  Inbox(const std::string& path, std::string drop_handle);

  // Its descriptor, closed with the last copy; where it could not be opened, the error that
  // met (negated), which every file made there then fails with.
  std::shared_ptr<const int> directory;
  std::string drop_handle;  // the caller's handle from the drop file, if there was one
  // Such a caller is shown the sysop's decisions on his applications before the title.
  bool tell_decisions = true;
};

// The caller's handle as a file name: letters, digits, "_" and "-" only, runs of "_" as one,
// no "_" or "-" at either end, at most 32 characters; empty where nothing is left.
std::string SafeFileName(std::string_view handle);

// The handle the inbox files an application under: the drop file's (the one the BBS vouches
// for), else the typed one, else "CALLER", made safe as a file name.
std::string InboxHandle(std::string_view handle, std::string_view drop_handle);

// The inbox's name for an application: its handle, "_" and the kind's suffix: "DRX_MEM.APP".
std::string InboxName(std::string_view handle, std::string_view drop_handle,
                      std::string_view suffix);

}  // namespace zoq
