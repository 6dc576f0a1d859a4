#!/usr/bin/env bash
# Builds zoq-appgen and starts it in the current directory, where it writes its files.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
(cd "$here" && cmake --preset app >/dev/null && cmake --build build/app >/dev/null)
exec "$here/build/app/zoq-appgen"
