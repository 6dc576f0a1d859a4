#include "applications/application.h"

#include <string>

#include "applications/application_file.h"
#include "console/cp437.h"

namespace zoq {

namespace {

struct Note {
  bool empty_line_first;
  std::string_view lines[3];  // "{phone}" stands for the board's number in its note form
};

// The artist note has two spaces after "NOTE:", 13 leading spaces and two after "logon...".
constexpr Note kArtistNote{true,
                           {"      NOTE:  ZIP up your THREE best art works, name the ZIP file",
                            "             with you handle and upload it to Hollow Of Ember",
                            "             {phone} thru the matrix logon...  "}};
constexpr Note kMemberNote{true,
                           {"      NOTE: ZIP up the member application by naming the ZIP with",
                            "            your handle and upload it to Hollow Of Ember",
                            "            {phone} thru the matrix logon... "}};
constexpr Note kCourierNote{false,
                            {"      NOTE: ZIP up the courier application by naming the ZIP with",
                             "            your handle and upload it to Hollow Of Ember",
                             "            {phone} thru the matrix logon... "}};
constexpr Note kDistroSiteNote{false,
                               {"      NOTE: ZIP up the distro site application by naming the ZIP",
                                "            with your handle and upload it to Hollow Of Ember",
                                "            {phone} thru the matrix logon... "}};

void ShowNote(Console& console, const Note& note) {
  console.SetTextColour(13);
  if (note.empty_line_first) console.NewLine();
  for (std::string_view line : note.lines) {
    std::string text = Cp437FromUtf8(line);
    if (auto at = text.find("{phone}"); at != std::string::npos) {
      text.replace(at, 7, BoardPhoneNumberNoteForm());
    }
    console.WriteText(text);
    console.NewLine();
  }
}

struct KindProcedures {
  void (*draw_form)(Console&);
  void (*record)(Console&);
  void (*show_note)(Console&);
};

KindProcedures ProceduresOf(ApplicationKind kind) {
  switch (kind) {
    case ApplicationKind::Artist: return {DrawArtistForm, RecordArtistApplication, ShowArtistNote};
    case ApplicationKind::Member: return {DrawMemberForm, RecordMemberApplication, ShowMemberNote};
    case ApplicationKind::Courier:
      return {DrawCourierForm, RecordCourierApplication, ShowCourierNote};
    case ApplicationKind::DistroSite:
      return {DrawDistroSiteForm, RecordDistroSiteApplication, ShowDistroSiteNote};
  }
  return {DrawMemberForm, RecordMemberApplication, ShowMemberNote};
}

}  // namespace

void RunApplication(Console& console, ApplicationKind kind) {
  const KindProcedures procedures = ProceduresOf(kind);
  procedures.draw_form(console);
  procedures.record(console);
  PressEnterPrompt(console);
  procedures.show_note(console);
  PressEnterPrompt(console);
}

void PressEnterPrompt(Console& console) {
  constexpr std::uint8_t kBlock = 0xFE;  // "■"
  console.SetTextColour(15);
  console.WriteText(std::string(29, ' ') + static_cast<char>(kBlock));
  console.SetTextColour(9);
  console.WriteChar(kBlock);
  console.SetTextColour(1);
  console.WriteChar(kBlock);
  console.SetTextColour(11);
  console.WriteText("Press Enter");
  console.SetTextColour(1);
  console.WriteChar(kBlock);
  console.SetTextColour(9);
  console.WriteChar(kBlock);
  console.SetTextColour(15);
  console.WriteChar(kBlock);
  (void)console.ReadLine();  // whatever is typed is only a way to say Enter
}

void ShowArtistNote(Console& console) { ShowNote(console, kArtistNote); }
void ShowMemberNote(Console& console) { ShowNote(console, kMemberNote); }
void ShowCourierNote(Console& console) { ShowNote(console, kCourierNote); }
void ShowDistroSiteNote(Console& console) { ShowNote(console, kDistroSiteNote); }

}  // namespace zoq
