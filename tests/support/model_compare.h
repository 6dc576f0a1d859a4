#pragma once

#include <string>

#include "console/screen.h"
#include "support/vterm_screen.h"

namespace zoq::testing {

// Empty when the model's cells match the fixture, glyph for glyph and colour for colour.
std::string CompareModelWithFixture(const Screen& screen, const ScreenFixture& fixture);

}  // namespace zoq::testing
