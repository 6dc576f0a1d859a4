// The command line, parsed once into one settings value; nothing below main reads it. The
// options are one table, from which both the parser and the usage text come.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "door/session.h"
#include "line/line_type.h"

namespace zoq {

struct Settings {
  std::optional<OutputProfile> charset;  // none (auto): the terminal says, or else the locale
  const LineType* line = nullptr;        // the kind of line an option names (--telnet)
  std::optional<std::string> origin;     // a WebSocket's host name, lower-case
  ScreenSettings screen;                 // how the screens look
  std::optional<std::string> inbox;      // where every application is kept as well
  std::optional<std::string> directory;  // where the kinds' files are written
  std::optional<std::string> dropfile;   // door32.sys from the BBS software
  std::optional<Minutes> idle;           // none: the default; 0: no limit
  bool tell_decisions = true;            // a drop file's caller hears of the sysop's decisions
};

// Either settings to run with, or an end: --help and --version (status 0, text for standard
// output) or a bad option (status 64, one line for standard error).
struct ParsedOptions {
  std::optional<Settings> settings;
  int status = 0;
  std::string out;
  std::string error;
};

ParsedOptions ParseOptions(std::span<const std::string_view> args);

// The usage text --help prints, made from the options table.
std::string UsageText();

}  // namespace zoq
