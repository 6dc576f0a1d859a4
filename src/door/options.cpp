/*
 * Turns the argument strings into one Settings value, or into an ending with a status and a text.
 * A single table of options, built on first use, serves both the lookup of a name and the usage
 * text, so a new row reaches both at once. The parser walks the arguments in order, finds each
 * one's row and lets that row's function write its value into the settings or return an error's
 * text. The first error ends the parse. Rules that join two options are checked only after the
 * last argument, and the answer to --help or --version is held back until they pass.
 */
#include "door/options.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <vector>

#include "door/exit_status.h"
#include "version.h"

namespace zoq {

namespace {

// What an option does with its value (none for a flag); an error's text, or empty.
using Store = std::function<std::string(std::string_view value, Settings& settings)>;

// One row of the table. The name and the value's name are views, so the text behind them must
// outlive the row; the help is a string of its own because some rows put theirs together at run
// time.
struct Option {
  std::string_view name;   // "--charset"
  std::string_view value;  // how the usage names the value; empty: a flag, which takes none
  std::string help;        // one or two lines, the second after a "\n"
  Store store;             // none: --help and --version, which answer instead of running
};

// "utf8, cp437" (`last`: ", " between all), "utf8 or cp437" (`last`: " or "): every profile's
// name, as --charset takes them.
std::string ProfileNames(std::string_view last) {
  std::string names;
  for (std::size_t i = 0; i < std::size(kOutputProfiles); ++i) {
    // Only the separator before the final name is `last`: names a, b and c with " or " give "a, b
    // or c", and a single name gets none.
    if (i > 0) names += i + 1 == std::size(kOutputProfiles) ? last : ", ";
    names += kOutputProfiles[i]->name;
  }
  return names;
}

// The name serves only the error's text. An empty value, as from "--inbox=", is refused here;
// whether the path exists is not looked at. A repeated option replaces the earlier path.
std::string StorePath(std::string_view name, std::string_view value,
                      std::optional<std::string>& path) {
  if (value.empty()) return std::string(name) + " needs a path";
  path = std::string(value);
  return "";
}

std::string StoreIdle(std::string_view value, Settings& settings) {
  const std::string text(value);
  char* end = nullptr;
  const double minutes = std::strtod(text.c_str(), &end);
  // strtod alone would also take signs, exponents, hexadecimal, "inf" and leading spaces, so only
  // digits and dots are let through. The check on `end` then catches what is left: in "1.2.3"
  // strtod stops before the second dot, and for "." it reads nothing.
  const bool decimal = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
  // At most a million minutes (almost two years), so that no deadline can overflow.
  if (!decimal || end != text.c_str() + text.size() || !(minutes >= 0)) {
    return "--idle takes minutes as a decimal number, not \"" + text + "\"";
  }
  if (minutes > 1e6) return "--idle takes 0 to 1000000 minutes, not " + text;
  // The text is kept beside the number so that the goodbye can repeat it as typed: "2.5" is named
  // as 2.5 minutes, with no rounding or added zeros.
  settings.idle = Minutes{minutes, text};
  return "";
}

// Every option, in the order the usage lists them: the profiles' and the line types' rows
// come from their tables.
std::vector<Option> MakeOptions() {
  std::vector<Option> options;
  options.push_back(
      {"--charset", "CHARSET",
       "the terminal's character set: auto (the default:\n"
       "ask the terminal, else the locale's), " + ProfileNames(", "),
       [](std::string_view v, Settings& s) -> std::string {
         // Cleared first for two reasons: a later "auto" undoes an earlier choice, and after the
         // loop an empty charset can only mean that no profile has this name.
         s.charset.reset();
         if (v == "auto") return "";
         for (const OutputProfile* profile : kOutputProfiles)
           if (v == profile->name) s.charset = *profile;
         if (!s.charset)
           return "--charset takes auto, " + ProfileNames(" or ") + ", not \"" + std::string(v) +
                  "\"";
         return "";
       }});
  std::string line_options;  // "--telnet, --websocket": a door's limits hold on each
  for (const LineType& type : LineTypes()) {
    // A line type without an option gets no row, so the command line cannot choose it.
    if (type.option.empty()) continue;
    line_options += (line_options.empty() ? "" : ", ") + std::string(type.option);
    options.push_back({type.option, "", std::string(type.help),
                       [&type](std::string_view, Settings& s) -> std::string {
                         // The settings point at the table's own element, which must therefore
                         // outlive them. When two line options are given, the last one counts.
                         s.line = &type;
                         return "";
                       }});
  }
  // clang-format off
  const Option rest[] = {
    {"--origin", "HOST", "the one host name whose https pages may connect",
     [](std::string_view v, Settings& s) -> std::string {
       // A name (letters, digits, dots and hyphens), as a browser sends it: lower-case.
       const bool name = !v.empty() && v.size() <= 253 && v.front() != '-' && v.front() != '.' &&
                         v.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                             std::string_view::npos;
       if (!name) return "--origin takes a host name, not \"" + std::string(v) + "\"";
       std::string lower(v);
       // The cast to unsigned char is needed because tolower is undefined for negative values
       // other than EOF, and plain char may be signed.
       for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
       s.origin = lower;
       return "";
     }},
    {"--background", "black",
     "draw on black, for a terminal with a light\nbackground (terminal, the default: its own)",
     [](std::string_view v, Settings& s) -> std::string {
       if (v == "terminal") s.screen.background = Background::kTerminal;
       else if (v == "black") s.screen.background = Background::kBlack;
       else return "--background takes terminal or black";
       return "";
     }},
    {"--dropfile", "PATH", "the BBS software's door32.sys: line and caller",
     [](std::string_view v, Settings& s) { return StorePath("--dropfile", v, s.dropfile); }},
    {"--directory", "DIR", "where the applications are written (default: here)",
     [](std::string_view v, Settings& s) { return StorePath("--directory", v, s.directory); }},
    {"--inbox", "DIR", "keep every application in DIR too, HANDLE_KIND.APP",
     [](std::string_view v, Settings& s) { return StorePath("--inbox", v, s.inbox); }},
    {"--no-decisions", "", "never show a drop file's caller the sysop's\n"
     "decisions on his applications (see zoq-inbox)",
     [](std::string_view, Settings& s) -> std::string {
       s.tell_decisions = false;
       return "";
     }},
    {"--idle", "MINUTES",
     "end the session after so long without a key\n"
     "(default 10 with " + line_options + " or\n--dropfile, else none; 0: none)",
     StoreIdle},
    {"--help", "", "this text", nullptr},
    {"--version", "", "the program's name and version", nullptr},
  };
  // clang-format on
  options.insert(options.end(), std::begin(rest), std::end(rest));
  return options;
}

// Built once, on the first call, and never changed afterwards, so the pointers that Find returns
// into it stay valid.
const std::vector<Option>& Options() {
  static const std::vector<Option> options = MakeOptions();
  return options;
}

std::string VersionText() {
  return "zoq-appgen " + std::string(kVersion) +
         "\n"
         "Copyright (C) 2026 The ZoQ Application Generator authors\n"
         "License: MIT (Expat). There is NO WARRANTY, to the extent permitted by law.\n";
}

// Leaves `settings` empty, which is how the caller tells an ending from a run. Messages come
// without the program's name or a line end; both are added here.
ParsedOptions Refuse(const std::string& message) {
  ParsedOptions parsed;
  parsed.status = exit_status::kBadOption;
  parsed.error = "zoq-appgen: " + message + " (see zoq-appgen --help)\n";
  return parsed;
}

// The name must match in full, so an abbreviation such as "--drop" is unknown and gives null.
const Option* Find(std::string_view name) {
  for (const Option& option : Options())
    if (option.name == name) return &option;
  return nullptr;
}

}  // namespace

std::string UsageText() {
  constexpr std::size_t kHelpColumn = 22;
  std::string text =
      "Usage: zoq-appgen [OPTION]...\n"
      "Apply to join the group ZoQ: a full-screen 80 x 25 program for a terminal\n"
      "or a BBS door.\n\n";
  for (const Option& option : Options()) {
    std::string head = "  " + std::string(option.name);
    if (!option.value.empty()) head += "=" + std::string(option.value);
    // At least two spaces follow the head. "  --background=black" has 20 characters and just fits
    // the column of 22; a longer head would push its own first help line to the right, while the
    // lines below it stayed at 22.
    head.resize(std::max(head.size() + 2, kHelpColumn), ' ');
    std::string_view help = option.help;
    for (std::size_t line = 0;; ++line) {
      const std::size_t end = help.find('\n');
      text += (line == 0 ? head : std::string(kHelpColumn, ' ')) +
              std::string(help.substr(0, end)) + "\n";
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
    }
  }
  return text;
}

ParsedOptions ParseOptions(std::span<const std::string_view> args) {
  Settings settings;
  // --help and --version answer only a command line that is valid as a whole.
  std::optional<std::string> answer;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {  // the end of the options; the program takes no operand after it
      if (i + 1 < args.size())
        return Refuse("no operand is taken, not \"" + std::string(args[i + 1]) + "\"");
      break;
    }
    if (!arg.starts_with("-"))
      return Refuse("no operand is taken, not \"" + std::string(arg) + "\"");
    // Only the first "=" splits, so "--inbox=a=b" gives the path "a=b". Without one, `eq` is npos
    // and the name is the whole argument, which is also the case for anything with a single dash.
    const std::size_t eq = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, eq);
    const Option* option = Find(name);
    if (!option) return Refuse("unknown option \"" + std::string(arg) + "\"");
    const bool flag = option->value.empty();
    if (flag && eq != std::string_view::npos) {
      return Refuse(std::string(name) + " takes no value");
    }
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else if (!flag) {
      // The next argument is taken as the value whatever it looks like: "--inbox --help" names a
      // path "--help". Moving `i` on keeps the loop from reading it again as an option.
      if (i + 1 >= args.size()) return Refuse(std::string(name) + " needs a value");
      value = args[++i];
    }
    if (!option->store) {
      // The first of the two decides the answer, and the loop goes on, so a bad option further
      // along still wins over it.
      if (!answer) answer = name == "--help" ? UsageText() : VersionText();
    } else if (std::string error = option->store(value, settings); !error.empty()) {
      return Refuse(error);
    }
  }
  // Checked after the loop because --origin may stand before or after the line's option, and a
  // later line option may have replaced an earlier one.
  const LineType* line = settings.line;
  const bool page = line && line->from_web_page;
  if (page && !settings.origin) return Refuse(std::string(line->option) + " needs --origin HOST");
  if (!page && settings.origin) {
    std::string lines;  // the options of the lines that come from a web page
    for (const LineType& type : LineTypes()) {
      if (!type.from_web_page) continue;
      lines += (lines.empty() ? "" : " or ") + std::string(type.option);
    }
    return Refuse("--origin goes with " + lines);
  }
  if (answer) return {std::nullopt, 0, *answer, ""};
  ParsedOptions parsed;
  parsed.settings = settings;
  return parsed;
}

}  // namespace zoq
