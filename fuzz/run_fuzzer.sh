#!/usr/bin/env bash
# run_fuzzer.sh FUZZER SEED-CORPUS SECONDS: a bounded run that never writes into the seeds.
set -euo pipefail
fuzzer=$(realpath "$1")
seeds=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$fuzzer" -max_total_time="$3" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  "$work" "$seeds" 2>"$work.log" || { tail -50 "$work.log"; rm -f "$work.log"; exit 1; }
grep -E "stat::number_of_executed_units|Done" "$work.log" | tail -2
rm -f "$work.log"
