// The sysop's decision on an application, and what a caller has been shown of it: files in the
// inbox's own ".decisions" directory, each named by the application's identity (its inode and
// the moment it was written, which a move to the archive keeps):
//   IDENTITY.vouched   the application was filed under a handle the BBS vouched for (a drop
//                      file's), written by the door as it keeps it: only then may a caller be
//                      told of a decision, for anyone can type a handle
//   IDENTITY.decision  accepted or rejected, by whom, when, with a note (zoq-inbox)
//   IDENTITY.shown     the caller was shown that decision (the door, once)
// Each is written whole under a temporary name, flushed and renamed, the directory flushed
// after: a crash leaves the old file or the new one, never a part.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoq {

inline constexpr std::string_view kDecisionsDirectory = ".decisions";
// The most a note may have, in characters: four lines of the caller's screen.
inline constexpr std::size_t kMostNote = 200;

struct Decision {
  std::string identity;     // the application's: "INODE.SECONDS.NANOSECONDS"
  std::string application;  // its name in the inbox when decided: "DRX_MEM.APP"
  std::string handle;       // "DRX"
  std::string suffix;       // "MEM"
  bool accepted = false;
  std::string by;           // the sysop's login name
  std::int64_t at = 0;      // seconds since the epoch
  std::string note;         // UTF-8, one line, at most kMostNote characters; may be empty
};

// What tells an application from every other: its inode and when it was written.
std::string Identity(const struct stat& st);

// The decision as its file has it, and back; none where the text is no decision.
std::string DecisionText(const Decision& decision);
std::optional<Decision> ParseDecision(const std::string& identity, std::string_view text);

// The ".decisions" directory of the inbox open as `inbox`, made (in the inbox's own mode and
// group) where `make` says so; a descriptor, or -errno.
int OpenDecisions(int inbox, bool make);

// `name` (one of the files above) written whole with `text`, or false with errno set.
bool WriteDecisionFile(int decisions, const std::string& name, std::string_view text);

// Every decision there, oldest first.
std::vector<Decision> ReadDecisions(int decisions);

// Whether the file `name` is there.
bool DecisionFileExists(int decisions, const std::string& name);

// Whether the application of `identity` was filed under `handle`, vouched for by the BBS.
bool VouchedFor(int decisions, const std::string& identity, const std::string& handle);

// A note as a decision keeps it: one line, every control character a space, trimmed; none
// where it has more than kMostNote characters or is no UTF-8.
std::optional<std::string> CleanNote(std::string_view note);

}  // namespace zoq
