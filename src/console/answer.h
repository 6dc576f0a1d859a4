// One typed answer: a text of at most 255 characters, of which the line editor lets 126 be
// typed.
#pragma once

#include <string>

namespace zoq {

using Answer = std::string;

}  // namespace zoq
