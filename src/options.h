// The command line, parsed once into one settings value; nothing below main reads it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zoq {

enum class Charset { kAuto, kUtf8, kCp437 };

struct Settings {
  Charset charset = Charset::kAuto;  // auto: the terminal says, or else the locale
  bool telnet = false;               // the line speaks telnet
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

}  // namespace zoq
