#!/usr/bin/env bash
# The web front end: the page, xterm.js (from the npm registry, pinned by contrib/web's lock
# file with its integrity hashes) and the DejaVu Sans Mono font, put together in a directory
# that websocketd serves.
#
#   scripts/web.sh page DIR   puts the page together in DIR
#   scripts/web.sh install    (as root) installs websocketd, puts the page in
#                             /usr/local/share/zoq-appgen/web and the unit zoq-appgen-web.service
#                             in /etc/systemd/system; then: systemctl enable --now zoq-appgen-web
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf

usage() { sed -n '5,9p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 64; }

page() {
  local dest=$1
  [[ -f $font ]] || { echo "web.sh: $font is missing (Debian's fonts-dejavu-core)" >&2; exit 1; }
  command -v npm >/dev/null || { echo "web.sh: npm is missing (Debian's npm)" >&2; exit 1; }
  local modules
  modules=$(mktemp -d)
  trap 'rm -rf "$modules"' RETURN
  cp "$here"/contrib/web/{package.json,package-lock.json,.npmrc} "$modules"/
  # ci: exactly the lock file's versions, each checked against its integrity hash.
  (cd "$modules" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
  local staging="$dest.new.$$"
  rm -rf "$staging"
  mkdir -p "$staging/xterm" "$staging/fonts"
  local xterm="$modules/node_modules/@xterm"
  cp "$here/contrib/web/index.html" "$staging/"
  cp "$xterm/xterm/lib/xterm.js" "$xterm/xterm/css/xterm.css" \
     "$xterm/addon-canvas/lib/addon-canvas.js" "$staging/xterm/"
  cp "$xterm/xterm/LICENSE" "$staging/xterm/LICENSE"
  cp "$font" "$staging/fonts/"
  cp /usr/share/doc/fonts-dejavu-core/copyright "$staging/fonts/LICENSE" 2>/dev/null || true
  chmod -R a+rX "$staging"
  rm -rf "$dest"
  mv "$staging" "$dest"
}

case "${1:-}" in
  page)
    [[ $# -eq 2 ]] || usage
    "$here/scripts/deps.sh" web
    page "$2"
    ;;
  install)
    [[ $# -eq 1 ]] || usage
    [[ $(id -u) -eq 0 ]] || { echo "web.sh install: run it as root" >&2; exit 1; }
    "$here/scripts/deps.sh" web
    # The unit starts the zoq-appgen that is installed, wherever its prefix put it.
    program=$(command -v zoq-appgen) || {
      echo "web.sh: zoq-appgen is not installed yet (the package, or cmake --install)" >&2
      exit 1
    }
    page /usr/local/share/zoq-appgen/web
    sed "s#/usr/bin/zoq-appgen#$program#" "$here/contrib/systemd/zoq-appgen-web.service" \
      >/etc/systemd/system/zoq-appgen-web.service
    chmod 644 /etc/systemd/system/zoq-appgen-web.service
    systemctl daemon-reload 2>/dev/null || true
    echo "installed; start it with: systemctl enable --now zoq-appgen-web.service"
    ;;
  *) usage ;;
esac
