#!/usr/bin/env bash
# memcheck_e2e.sh E2E-TESTS SHARD SHARDS: one shard of the end-to-end suite with the program
# under valgrind's memcheck; any error or leak it reports fails the run.
set -euo pipefail
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# The timing test measures the program, not valgrind, and resource limits would bind
# valgrind itself: they are left to the plain runs.
GTEST_SHARD_INDEX=$2 GTEST_TOTAL_SHARDS=$3 ZOQ_VALGRIND_LOGS=$logs "$1" \
  --gtest_filter='-*WithinASecond*:*UnderLimits*' --gtest_brief=1
status=0
for log in "$logs"/memcheck.*; do
  [[ -s "$log" ]] || continue
  echo "memcheck reported in $log:"; cat "$log"; status=1
done
runs=$(ls "$logs" | wc -l)
echo "memcheck: $runs program runs, $( [[ $status -eq 0 ]] && echo "no error, no leak" || echo "errors")"
exit $status
