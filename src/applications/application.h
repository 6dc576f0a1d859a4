// One application run from form to file: the form, the answers and the file, the "Press
// Enter" prompt, the kind's note and the prompt again. Everything about a kind comes from its
// record; nothing here tells the kinds apart.
#pragma once

#include <optional>
#include <vector>

#include "applications/inbox.h"
#include "applications/kind.h"
#include "applications/run_log.h"
#include "console/console.h"

namespace zoq {

// `inbox`: where the application is kept as well, if anywhere; `log`: who hears of it.
void RunApplication(Console& console, ApplicationKind kind, const std::optional<Inbox>& inbox,
                    const RunLog* log = nullptr);

// Clears the screen and paints the form, each row ended by NewLine.
void DrawForm(Console& console, const ApplicationForm& form);
// Reads every answer at its slot and puts the cursor below the form.
std::vector<Answer> ReadAnswers(Console& console, const ApplicationForm& form);
// Writes the kind's file whole, replacing an earlier one, and a copy into the inbox; an inbox
// that cannot take it is told to `log` and costs the run nothing.
void RecordApplication(const ApplicationForm& form, const std::vector<Answer>& answers,
                       const std::optional<Inbox>& inbox, const RunLog* log = nullptr);
void PressEnterPrompt(Console& console);
void ShowNote(Console& console, const ApplicationForm& form);

}  // namespace zoq
