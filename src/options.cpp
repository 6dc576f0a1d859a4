#include "options.h"

#include "console/program_end.h"

namespace zoq {

namespace {

constexpr std::string_view kUsage =
    "Usage: zoq-appgen [OPTION]...\n"
    "Apply to join the group ZoQ: a full-screen 80 x 25 program for a terminal or a BBS door.\n"
    "\n"
    "  --charset=auto|utf8|cp437  the terminal's character set; auto (the default) asks the\n"
    "                             terminal and falls back to the locale's\n"
    "  --telnet                   the line speaks telnet: a raw TCP socket with no BBS in front\n"
    "  --help                     this text\n"
    "  --version                  the program's name and version\n";

ParsedOptions Refuse(std::string message) {
  ParsedOptions parsed;
  parsed.status = exit_status::kBadOption;
  parsed.error = "zoq-appgen: " + message + " (see zoq-appgen --help)\n";
  return parsed;
}

}  // namespace

ParsedOptions ParseOptions(std::span<const std::string_view> args) {
  Settings settings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name = arg, value;
    bool has_value = false;
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    auto take_value = [&]() -> std::optional<std::string_view> {
      if (has_value) return value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (name == "--help" && !has_value) {
      return {std::nullopt, 0, std::string(kUsage), ""};
    } else if (name == "--version" && !has_value) {
      return {std::nullopt, 0, "zoq-appgen 1.1\n", ""};
    } else if (name == "--telnet" && !has_value) {
      settings.telnet = true;
    } else if (name == "--charset") {
      auto v = take_value();
      if (!v) return Refuse("--charset needs a value: auto, utf8 or cp437");
      if (*v == "auto") {
        settings.charset = Charset::kAuto;
      } else if (*v == "utf8") {
        settings.charset = Charset::kUtf8;
      } else if (*v == "cp437") {
        settings.charset = Charset::kCp437;
      } else {
        return Refuse("--charset takes auto, utf8 or cp437, not \"" + std::string(*v) + "\"");
      }
    } else {
      return Refuse("unknown option \"" + std::string(arg) + "\"");
    }
  }
  ParsedOptions parsed;
  parsed.settings = settings;
  return parsed;
}

}  // namespace zoq
