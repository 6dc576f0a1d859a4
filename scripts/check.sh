#!/usr/bin/env bash
# Builds everything twice, optimised and with AddressSanitizer and UndefinedBehaviorSanitizer,
# with warnings as errors, and runs every test in both builds; then builds the fuzzers with
# clang and runs each for a bounded time from its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
# Most end-to-end tests wait on the title's pauses, so more of them than cores run well.
jobs=$(( $(nproc) > 8 ? $(nproc) : 8 ))
for preset in release sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" -DZOQ_BUILD_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
echo "== fuzzers"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz
