/*
 * Declares the artist form with external linkage, which a const otherwise lacks.
 */
#pragma once

#include "applications/form.h"

namespace zoq {

extern const ApplicationForm kArtistForm;

}  // namespace zoq
