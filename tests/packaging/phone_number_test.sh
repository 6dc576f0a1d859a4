#!/usr/bin/env bash
# The board's number is checked when the build is configured.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

configure() {
  cmake -S "$source" -B "$work/build-$RANDOM" -G Ninja -DZOQ_BUILD_TESTS=OFF \
    -DZOQ_BUILD_BENCHMARKS=OFF "-DZOQ_BOARD_PHONE_NUMBER=$1" >"$work/log" 2>&1
}

for bad in "303-555" "303--0142" "-555-0142" "303-555-0142-9" "303-5$(printf '\t')5-0142" "303-555-01é2"; do
  if configure "$bad"; then echo "accepted a bad number: '$bad'"; exit 1; fi
  grep -q "ZOQ_BOARD_PHONE_NUMBER" "$work/log" || { echo "no clear message for '$bad'"; cat "$work/log"; exit 1; }
done
configure '212-"x"-\9' || { echo "refused a good number"; cat "$work/log"; exit 1; }
echo "phone number checks ok"
