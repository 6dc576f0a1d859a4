#!/usr/bin/env bash
# Builds zoq-appgen and starts it in the current directory, where it writes its files.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
cmake --preset release -S "$here" -DZOQ_BUILD_TESTS=OFF -DZOQ_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$here/build/release" --target zoq-appgen >/dev/null
exec "$here/build/release/zoq-appgen"
