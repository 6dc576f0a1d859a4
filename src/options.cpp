/*
 * Turns the command line into either settings to run with or an ending: a text for standard output
 * or an error message, with an exit status. The arguments are walked once from left to right, and
 * an option that needs a value takes it from behind its equals sign or from the next argument. The
 * first bad argument ends the walk through Refuse. Nothing is printed here: main writes the texts
 * and starts the program only when settings are present.
 */
#include "options.h"

#include <cstdlib>

#include "console/program_end.h"

namespace zoq {

namespace {

constexpr std::string_view kUsage =
    "Usage: zoq-appgen [OPTION]...\n"
    "Apply to join the group ZoQ: a full-screen 80 x 25 program for a terminal\n"
    "or a BBS door.\n"
    "\n"
    "  --charset=CHARSET   the terminal's character set: auto (the default:\n"
    "                      ask the terminal, else the locale's), utf8, cp437\n"
    "  --telnet            the line speaks telnet: a raw TCP socket, no BBS\n"
    "  --background=black  draw on black, for a terminal with a light\n"
    "                      background (terminal, the default: its own)\n"
    "  --dropfile=PATH     the BBS software's door32.sys: line and caller\n"
    "  --directory=DIR     where the applications are written (default: here)\n"
    "  --inbox=DIR         keep every application in DIR too, HANDLE_KIND.APP\n"
    "  --idle=MINUTES      end the session after so long without a key\n"
    "                      (default 10 with --telnet or --dropfile, else\n"
    "                      none; 0: none)\n"
    "  --help              this text\n"
    "  --version           the program's name and version\n";

// Leaves settings empty, which is what makes main return the status instead of starting.
ParsedOptions Refuse(std::string message) {
  ParsedOptions parsed;
  parsed.status = exit_status::kBadOption;
  parsed.error = "zoq-appgen: " + message + " (see zoq-appgen --help)\n";
  return parsed;
}

}  // namespace

// A repeated option overwrites the earlier one, so the last value counts.
ParsedOptions ParseOptions(std::span<const std::string_view> args) {
  Settings settings;
  // --help and --version answer only a command line that is valid as a whole.
  std::optional<std::string> answer;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name = arg, value;
    bool has_value = false;
    // Only the first equals sign splits: --inbox=a=b has the value a=b.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    // Moves i past a value given as its own argument, so call it once per option. It takes that
    // argument even if it starts with dashes; --inbox= yields an empty value, not the next
    // argument.
    auto take_value = [&]() -> std::optional<std::string_view> {
      if (has_value) return value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    // With a value, as in --help=x, this falls through to the unknown option.
    if (name == "--help" && !has_value) {
      if (!answer) answer = std::string(kUsage);
    } else if (name == "--version" && !has_value) {
      if (!answer) answer = "zoq-appgen 1.1\n";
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
    } else if (name == "--background") {
      auto v = take_value();
      if (v && *v == "terminal") {
        settings.background = Background::kTerminal;
      } else if (v && *v == "black") {
        settings.background = Background::kBlack;
      } else {
        return Refuse("--background takes terminal or black");
      }
    } else if (name == "--inbox" || name == "--directory" || name == "--dropfile") {
      auto v = take_value();
      if (!v || v->empty()) return Refuse(std::string(name) + " needs a path");
      (name == "--inbox"       ? settings.inbox
       : name == "--directory" ? settings.directory
                               : settings.dropfile) = std::string(*v);
    } else if (name == "--idle") {
      auto v = take_value();
      if (!v) return Refuse("--idle needs a number of minutes");
      // strtod needs a terminating null, which a string_view does not promise.
      const std::string text(*v);
      char* end = nullptr;
      const double minutes = std::strtod(text.c_str(), &end);
      // strtod alone would also take signs, leading spaces, exponents, hex, inf and nan.
      const bool decimal =
          !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
      // The end check catches what the character test lets by: 1.2.3 stops after 1.2, and a lone
      // point converts nothing.
      if (!decimal || end != text.c_str() + text.size() || !(minutes >= 0) || minutes > 1e6) {
        return Refuse("--idle takes minutes as a decimal number, not \"" + text + "\"");
      }
      settings.idle_minutes = minutes;
      settings.idle_text = text;
    } else {
      // Words without dashes end here too, as there are no operands.
      return Refuse("unknown option \"" + std::string(arg) + "\"");
    }
  }
  if (answer) return {std::nullopt, 0, *answer, ""};
  ParsedOptions parsed;
  parsed.settings = settings;
  return parsed;
}

}  // namespace zoq
