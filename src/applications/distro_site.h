/*
 * Makes the distro site form, a const, reachable from other files.
 */
#pragma once

#include "applications/form.h"

namespace zoq {

extern const ApplicationForm kDistroSiteForm;

}  // namespace zoq
