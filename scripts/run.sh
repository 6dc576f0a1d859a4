#!/usr/bin/env bash
# Builds zoq-appgen and starts it in the current directory, where it writes its files; its
# arguments are the program's (scripts/run.sh --background=black).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
echo "run.sh: building zoq-appgen in $here/build/app" >&2
(cd "$here" && cmake --preset app >/dev/null && cmake --build build/app >/dev/null)
exec "$here/build/app/zoq-appgen" "$@"
