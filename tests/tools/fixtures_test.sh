#!/usr/bin/env bash
# fixtures_test.sh MAKE_FIXTURES FIXTURES: the tool makes each kept fixture of the kinds and
# the menu byte for byte, and every kind it knows has its fixtures kept.
set -euo pipefail
tool=$1
kept=$2
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
"$tool" "$made"
status=0
for file in "$made"/*; do
  name=${file##*/}
  if [[ ! -f $kept/$name ]]; then
    echo "FAIL: $name is not kept in tests/fixtures (make it with make_fixtures and read it over)"
    status=1
  elif ! cmp -s "$file" "$kept/$name"; then
    echo "FAIL: $name differs from the kept one:"
    diff "$kept/$name" "$file" | head -20 || true
    status=1
  else
    echo "PASS: $name"
  fi
done
exit $status
