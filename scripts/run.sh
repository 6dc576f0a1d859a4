#!/usr/bin/env bash
# Builds zoq-appgen and starts it with its files (the applications) in run/ of the checkout,
# so that none lands among the sources; its arguments are the program's
# (scripts/run.sh --background=black; a --directory of their own wins).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
echo "run.sh: building zoq-appgen in $here/build/app" >&2
(cd "$here" && cmake --preset app >/dev/null && cmake --build build/app >/dev/null)
mkdir -p "$here/run"
exec "$here/build/app/zoq-appgen" --directory "$here/run" "$@"
