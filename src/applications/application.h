// One application run from form to file, and what the four kinds share.
#pragma once

#include <string_view>

#include "console/console.h"

namespace zoq {

// In menu order: the menu's rows 8 to 11.
enum class ApplicationKind { Artist, Member, Courier, DistroSite };

// The form, the answers and the file, the "Press Enter" prompt, the kind's note, the prompt.
void RunApplication(Console& console, ApplicationKind kind);
void PressEnterPrompt(Console& console);

void ShowArtistNote(Console& console);
void ShowMemberNote(Console& console);
void ShowCourierNote(Console& console);
void ShowDistroSiteNote(Console& console);

// Each kind's form and record procedures, in their own units.
void DrawArtistForm(Console& console);
void RecordArtistApplication(Console& console);
void DrawMemberForm(Console& console);
void RecordMemberApplication(Console& console);
void DrawCourierForm(Console& console);
void RecordCourierApplication(Console& console);
void DrawDistroSiteForm(Console& console);
void RecordDistroSiteApplication(Console& console);

}  // namespace zoq
