// The screen that tells a caller the sysop's decision on his application, before the title:
// one for each decision he has not been shown, gone at any key.
#pragma once

#include <optional>

#include "applications/inbox.h"
#include "applications/run_log.h"
#include "console/console.h"

namespace zoq {

// Where the caller came with a handle the BBS vouches for (the drop file's), each decision on
// an application filed under that handle by such a caller and not shown to him yet: drawn,
// the key waited for, then marked shown and told to `log`. Nothing for anyone else.
void ShowDecisions(Console& console, const std::optional<Inbox>& inbox, const RunLog* log);

}  // namespace zoq
