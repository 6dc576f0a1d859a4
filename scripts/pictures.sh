#!/usr/bin/env bash
# Makes the README's pictures again, in doc/pictures, from the program's real output: the
# optimised build, the web page put together in it, nginx with the site and Debian's headless
# Chromium, in a network namespace of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake --preset release >/dev/null
cmake --build --preset release --target zoq-appgen
[[ -f build/release/web/index.html ]] || scripts/web.sh page build/release/web
tests/web/in_own_network.sh /usr/bin/python3 scripts/pictures.py build/release/zoq-appgen \
  build/release/web doc/pictures
