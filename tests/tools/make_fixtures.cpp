// make_fixtures DIR [NAME...]: writes the fixtures of every kind (or of the kinds NAMEd, as
// their records name them) into DIR, from the program's own records and code: the form as
// drawn (NAME_form.screen), the screen at the last prompt after numbered answers
// (NAME_numbered.screen), the files of numbered and of empty answers, and the menu's screen
// and places (menu.screen, menu.geometry). A new kind's fixtures are made by it and read over,
// not typed; the test suite checks that it makes the kept ones.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "applications/application.h"
#include "applications/file_bytes.h"
#include "console/cp437.h"
#include "driver/main_loop.h"
#include "support/app_run.h"
#include "support/fake_link.h"

namespace zoq::testing {
namespace {

// Rows of glyphs, "--", rows of colour map: a hex digit for each drawn cell, "." for a blank.
std::string ScreenText(const Screen& screen) {
  std::string glyphs, colours;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = screen.At(c, r);
      const char32_t glyph = cell.glyph == 0 ? U' ' : kCp437ToUnicode[cell.glyph];
      AppendUtf8(glyphs, glyph);
      colours += glyph == U' ' ? '.' : "0123456789abcdef"[cell.colour & 15];
    }
    glyphs += '\n';
    colours += '\n';
  }
  return glyphs + "--\n" + colours;
}

Screen MenuScreen() {
  FakeLink link;  // no key: the line hangs up at the menu, the marker on its first row
  Console console(link, OutputProfile::kUtf8);
  try {
    MainLoop(console, std::nullopt);
  } catch (const ProgramEnd&) {
  }
  return console.screen();
}

std::string Geometry() {
  return "# Where the title and menu screen puts things, as the program has them: the tests\n"
         "# that are no part of the program's build read them here.\n"
         "first_row " + std::to_string(kFirstMenuRow) + "\n" +
         "quit_row " + std::to_string(kQuitRow) + "\n" +
         "bottom_row " + std::to_string(kMenuBottomRow) + "\n" +
         "marker_column " + std::to_string(kMarkerColumn) + "\n" +
         "row_after " + std::to_string(kRowAfterMenu) + "\n";
}

bool Write(const std::string& directory, const std::string& name, const std::string& bytes) {
  std::ofstream out(directory + "/" + name, std::ios::binary);
  out << bytes;
  out.close();
  if (!out) std::cerr << "make_fixtures: cannot write " << directory << "/" << name << "\n";
  return static_cast<bool>(out);
}

bool WriteKind(const std::string& directory, ApplicationKind kind) {
  const ApplicationForm& form = FormOf(kind);
  const std::string stem(form.name);
  const int answers = AnswerCountOf(kind);
  std::vector<Answer> numbered, empty(static_cast<std::size_t>(answers));
  for (int k = 1; k <= answers; ++k) numbered.push_back("a" + std::to_string(k));
  ScratchDirectory scratch;  // the runs write the kind's file here
  return Write(directory, stem + "_form.screen", ScreenText(RunOneApplication(kind, "").screen)) &&
         Write(directory, stem + "_numbered.screen",
               ScreenText(RunOneApplication(kind, NumberedAnswers(answers) + "\r").screen)) &&
         Write(directory, stem + "_numbered.app",
               ApplicationFileBytes(form, numbered, kBoardPhoneNumber)) &&
         Write(directory, stem + "_empty.app",
               ApplicationFileBytes(form, empty, kBoardPhoneNumber));
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_fixtures DIR [NAME...]\n";
    return 64;
  }
  // Absolute: each kind runs in a scratch directory of its own.
  const std::string directory = std::filesystem::absolute(argv[1]).string();
  std::vector<std::string> names(argv + 2, argv + argc);
  bool ok = true;
  for (const std::string& name : names) {
    bool known = false;
    for (ApplicationKind kind : AllKinds()) known = known || FormOf(kind).name == name;
    if (!known) {
      std::cerr << "make_fixtures: no kind is named \"" << name << "\"\n";
      return 64;
    }
  }
  for (ApplicationKind kind : AllKinds()) {
    bool wanted = names.empty();
    for (const std::string& name : names) wanted = wanted || FormOf(kind).name == name;
    if (wanted) ok = WriteKind(directory, kind) && ok;
  }
  ok = Write(directory, "menu.screen", ScreenText(MenuScreen())) && ok;
  ok = Write(directory, "menu.geometry", Geometry()) && ok;
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace zoq::testing

int main(int argc, char** argv) { return zoq::testing::Main(argc, argv); }
