// The one clock the program waits by; tests drive it through their own line.
#pragma once

#include <chrono>

namespace zoq {

using Clock = std::chrono::steady_clock;

}  // namespace zoq
