#!/usr/bin/env bash
# Builds everything twice, optimised and with AddressSanitizer and UndefinedBehaviorSanitizer,
# with warnings as errors, and runs every test in both builds; then builds the fuzzers with
# clang and runs each for a bounded time from its seed corpus. Every step runs even where an
# earlier one failed; at the end the failures are listed and the status is 1.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
scripts/deps.sh test || exit 1
# Most end-to-end tests wait on the title's pauses, so more of them than cores run well.
jobs=$(( $(nproc) > 8 ? $(nproc) : 8 ))
failed=()
run_suite() {  # PRESET: configure, build, test
  local preset=$1
  echo "== $preset build"
  if ! { cmake --preset "$preset" -DZOQ_BUILD_TESTS=ON >/dev/null &&
         cmake --build --preset "$preset" -j "$jobs"; }; then
    failed+=("the $preset build")
    return
  fi
  echo "== $preset tests"
  if ! ctest --preset "$preset" -j "$jobs"; then
    local list=build/$preset/Testing/Temporary/LastTestsFailed.log
    if [[ -s $list ]]; then
      while IFS=: read -r _ name; do failed+=("$preset: $name"); done <"$list"
    else
      failed+=("the $preset tests")
    fi
  fi
}
run_suite release
run_suite sanitize
echo "== fuzzers"
if ! { cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs" &&
       ctest --preset fuzz; }; then
  failed+=("the fuzzers")
fi
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "== failed:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "== everything passed"
