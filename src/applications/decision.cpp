/*
 * Turns a decision into lines of "key value" text and back, and keeps such texts as files in one
 * directory. OpenDecisions comes first, since the other file functions work on the descriptor it
 * gives. DecisionText and ParseDecision undo each other as long as the fields are plain words and
 * the note has been through CleanNote. ReadDecisions takes the identity from the file's name and
 * the rest from its text, and leaves out a file that fails a check without reporting it.
 */
#include "applications/decision.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zoq {

namespace {

constexpr std::string_view kDecisionEnding = ".decision";
// Ample for what ParseDecision accepts with each key once: five lines of words and digits, the
// decision line and a note of 200 characters at four bytes each come to 1133 bytes.
constexpr std::size_t kMostDecisionFile = 4096;

// Code points of UTF-8 text, or none where it is not UTF-8.
std::optional<std::vector<char32_t>> Decode(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int more = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1
                   : lead >= 0xE0 && lead < 0xF0 ? 2 : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
    if (more < 0 || (more > 0 && i + static_cast<std::size_t>(more) >= text.size()))
      return std::nullopt;
    // The mask keeps the lead byte's payload bits. For "∙", E2 88 99, more is 2 and the mask 0x0F,
    // which leaves 2; the next bytes make it 0x88 and then 0x2219.
    char32_t c = more == 0 ? lead : lead & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    // The smallest code point that needs each length. E0 80 80 decodes to 0, below 0x800, and is
    // refused, so a character has one spelling only.
    const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
    out.push_back(c);
    i += static_cast<std::size_t>(more) + 1;
  }
  return out;
}

void Encode(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A word of the decision file: letters, digits and "._-" only.
bool PlainWord(std::string_view word) {
  return !word.empty() && word.size() <= 64 &&
         std::all_of(word.begin(), word.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
         });
}

// INODE.SECONDS.NANOSECONDS, each a run of digits.
bool IsIdentity(std::string_view text) {
  int parts = 0;
  // The loop runs once more when at equals the size, so "1.2." yields an empty third part and is
  // refused instead of passing as two parts.
  for (std::size_t at = 0; at <= text.size(); ++parts) {
    const std::size_t dot = std::min(text.find('.', at), text.size());
    const std::string_view part = text.substr(at, dot - at);
    if (part.empty() || part.size() > 20 ||
        part.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    at = dot + 1;
  }
  return parts == 3;
}

}  // namespace

std::string Identity(const struct stat& st) {
  return std::to_string(st.st_ino) + "." + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// Runs of spaces and control characters shrink to one space, and leading ones vanish: "\ta\n b"
// becomes "a b". That leaves at most one space to drop at the end, and it is dropped before the
// limit is checked. Cleaning a cleaned note changes nothing, which ParseDecision relies on.
std::optional<std::string> CleanNote(std::string_view note) {
  const auto points = Decode(note);
  if (!points) return std::nullopt;
  std::string out;
  std::size_t count = 0;
  for (char32_t c : *points) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    Encode(out, c);
    ++count;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back(), --count;
  if (count > kMostNote) return std::nullopt;
  return out;
}

// Writes the fields unchecked, so they must already be in the form ParseDecision accepts. An empty
// note still gives "note" and a space, without which the line would be refused.
std::string DecisionText(const Decision& d) {
  return "application " + d.application + "\nhandle " + d.handle + "\nkind " + d.suffix +
         "\ndecision " + (d.accepted ? "accepted" : "rejected") + "\nby " + d.by + "\nat " +
         std::to_string(d.at) + "\nnote " + d.note + "\n";
}

std::optional<Decision> ParseDecision(const std::string& identity, std::string_view text) {
  Decision d;
  d.identity = identity;
  // A missing line must be told from a real "rejected" or a time of 0, which look the same as the
  // defaults in d.
  bool decided = false, timed = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // a file is whole, ending in LF
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
    if (key == "note") {
      const auto note = CleanNote(value);
      if (!note || *note != value) return std::nullopt;
      d.note = *note;
      continue;
    }
    if (key == "at") {
      // Eighteen digits at most stay below the 64-bit limit of about 9.2e18, so stoll cannot
      // throw.
      if (value.empty() || value.size() > 18 ||
          value.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
      d.at = std::stoll(std::string(value));
      timed = true;
      continue;
    }
    if (!PlainWord(value)) return std::nullopt;
    if (key == "application") d.application = value;
    else if (key == "handle") d.handle = value;
    else if (key == "kind") d.suffix = value;
    else if (key == "by") d.by = value;
    else if (key == "decision" && (value == "accepted" || value == "rejected"))
      d.accepted = value == "accepted", decided = true;
    else return std::nullopt;
  }
  if (!decided || !timed || d.application.empty() || d.handle.empty() || d.suffix.empty() ||
      d.by.empty())
    return std::nullopt;
  return d;
}

int OpenDecisions(int inbox, bool make) {
  if (inbox < 0) return inbox;
  const std::string name(kDecisionsDirectory);
  int fd = openat(inbox, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT || !make) return fd >= 0 ? fd : -errno;
  // In the inbox's own mode and group (its set-group-ID bit gives the group), so that every
  // sysop of the group and the program alike may write there.
  struct stat st {};
  if (fstat(inbox, &st) != 0) return -errno;
  // Closed to all but the owner until the group is set below. EEXIST means another process made it
  // in the meantime, and that directory is then opened and used.
  if (mkdirat(inbox, name.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
  fd = openat(inbox, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  struct stat made {};
  if (fstat(fd, &made) == 0 && made.st_uid == geteuid()) {
    // Where the group cannot be given (a sysop not of it), the directory keeps its own.
    if (made.st_gid != st.st_gid && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {}
    // Others get no access whatever the inbox allows: 02775 there gives 02770 here.
    if (fchmod(fd, st.st_mode & 07770) != 0) {}
  }
  fsync(inbox);
  return fd;
}

bool WriteDecisionFile(int decisions, const std::string& name, std::string_view text) {
  const std::string temporary = "." + name + "." + std::to_string(getpid()) + ".new";
  const int fd = openat(decisions, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
  if (fd < 0) return false;
  bool done = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              fsync(fd) == 0;
  // Saved at once, because the close and unlinkat that follow may overwrite errno, which the
  // caller reads.
  int error = errno;
  if (close(fd) != 0 && done) done = false, error = errno;
  if (done && renameat(decisions, temporary.c_str(), decisions, name.c_str()) != 0)
    done = false, error = errno;
  if (!done) {
    unlinkat(decisions, temporary.c_str(), 0);
    errno = error;
    return false;
  }
  fsync(decisions);
  return true;
}

bool DecisionFileExists(int decisions, const std::string& name) {
  struct stat st {};
  return decisions >= 0 && fstatat(decisions, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

bool VouchedFor(int decisions, const std::string& identity, const std::string& handle) {
  const std::string name = identity + ".vouched";
  const int fd = openat(decisions, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // A handle of 64 characters and its LF take 65 bytes, so text after them is read as well and
  // makes the comparison fail.
  char text[80];
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  return n > 0 && std::string_view(text, static_cast<std::size_t>(n)) == handle + "\n";
}

std::vector<Decision> ReadDecisions(int decisions) {
  std::vector<Decision> found;
  if (decisions < 0) return found;
  // A descriptor with its own read position, which closedir closes; the caller's stays open and
  // unmoved.
  const int again = openat(decisions, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = again >= 0 ? fdopendir(again) : nullptr;
  if (!dir) {
    if (again >= 0) close(again);
    return found;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(".") || !name.ends_with(kDecisionEnding)) continue;
    const int fd = openat(decisions, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // One byte over the limit, so that a file too long shows as got above 4096 and is skipped, not
    // cut short.
    std::string text(kMostDecisionFile + 1, '\0');
    std::size_t got = 0;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      for (ssize_t n; got < text.size() && (n = read(fd, text.data() + got, text.size() - got)) > 0;)
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (got > kMostDecisionFile) continue;
    text.resize(got);
    const std::string identity(name.substr(0, name.size() - kDecisionEnding.size()));
    if (!IsIdentity(identity)) continue;
    if (auto d = ParseDecision(identity, text)) found.push_back(std::move(*d));
  }
  closedir(dir);
  // readdir gives no fixed order, so decisions of the same second are ordered by identity,
  // compared as text.
  std::sort(found.begin(), found.end(), [](const Decision& a, const Decision& b) {
    return a.at != b.at ? a.at < b.at : a.identity < b.identity;
  });
  return found;
}

}  // namespace zoq
