#!/usr/bin/env bash
# The web front end: the page, xterm.js (from the npm registry, pinned by contrib/web's lock
# file with its integrity hashes) and the DejaVu Sans Mono font, put together in a directory
# that nginx serves, and the units that start one program for each WebSocket.
#
#   scripts/web.sh page DIR        puts the page together in DIR
#   scripts/web.sh install HOST    (as root) installs nginx, puts the page in
#                                  /usr/local/share/zoq-appgen/web, nginx's site for HOST in
#                                  /etc/nginx/sites-available/zoq-appgen (unless edited)
#                                  and the units zoq-appgen-web.socket and
#                                  zoq-appgen-web@.service in /etc/systemd/system
#   scripts/web.sh uninstall       (as root) removes all that install put there
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf

usage() { sed -n '6,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 64; }

web_dir=/usr/local/share/zoq-appgen/web
site=/etc/nginx/sites-available/zoq-appgen
socket_unit=/etc/systemd/system/zoq-appgen-web.socket
unit=/etc/systemd/system/zoq-appgen-web@.service
# What install wrote into the site, so that a later install can tell a sysop's edits.
site_sum=/usr/local/share/zoq-appgen/site.sha256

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
  cp "$here"/contrib/web/{index.html,page.css,page.js,favicon.svg} "$staging/"
  cp "$here/LICENSE" "$staging/LICENSE"  # page.js's
  cp "$xterm/xterm/lib/xterm.js" "$xterm/xterm/css/xterm.css" \
     "$xterm/addon-canvas/lib/addon-canvas.js" "$staging/xterm/"
  # Every script's licence beside it.
  cp "$xterm/xterm/LICENSE" "$staging/xterm/xterm.js.LICENSE"
  cp "$xterm/addon-canvas/LICENSE" "$staging/xterm/addon-canvas.js.LICENSE"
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
    [[ $# -eq 2 && $2 =~ ^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$ ]] || usage
    # Browsers send the name lower-case in the Origin the program compares.
    host=${2,,}
    [[ $(id -u) -eq 0 ]] || { echo "web.sh install: run it as root" >&2; exit 1; }
    "$here/scripts/deps.sh" web
    # The unit starts the zoq-appgen that is installed, wherever its prefix put it.
    program=$(command -v zoq-appgen) || {
      echo "web.sh: zoq-appgen is not installed yet (the package, or cmake --install)" >&2
      exit 1
    }
    page "$web_dir"
    # The host name goes into both from here: nginx's server_name, certificate and policy,
    # and the program's --origin. A site the sysop has edited since (his own certificate
    # pair, say) is his: it is kept, and the new one put beside it for him to compare.
    new_site=$(sed "s#bbs\.example\.org#$host#g" "$here/contrib/nginx/zoq-appgen.conf")
    if [[ -f $site ]] && ! { [[ -f $site_sum ]] && sha256sum --check --status "$site_sum"; }; then
      if [[ $(cat "$site") != "$new_site" ]]; then
        printf '%s\n' "$new_site" >"$site.new"
        chmod 644 "$site.new"
        echo "kept $site, which was edited; the new site is $site.new"
      fi
    else
      printf '%s\n' "$new_site" >"$site"
      chmod 644 "$site"
      sha256sum "$site" >"$site_sum"
    fi
    cp "$here/contrib/systemd/zoq-appgen-web.socket" "$socket_unit"
    sed "s#/usr/bin/zoq-appgen#$program#; s#bbs\.example\.org#$host#g" \
      "$here/contrib/systemd/zoq-appgen-web@.service" >"$unit"
    chmod 644 "$socket_unit" "$unit"
    systemctl daemon-reload 2>/dev/null || true
    cat <<STEPS
installed. Then, as root:
  certbot certonly --webroot -w /var/www/html -d $host --deploy-hook "systemctl reload nginx"
      (or put your own pair where the site says)
  ln -s ../sites-available/zoq-appgen /etc/nginx/sites-enabled/zoq-appgen
  nginx -t && systemctl reload-or-restart nginx
  systemctl enable --now zoq-appgen-web.socket
STEPS
    ;;
  uninstall)
    [[ $# -eq 1 ]] || usage
    [[ $(id -u) -eq 0 ]] || { echo "web.sh uninstall: run it as root" >&2; exit 1; }
    systemctl disable --now zoq-appgen-web.socket 2>/dev/null || true
    rm -f "$socket_unit" "$unit" /etc/nginx/sites-enabled/zoq-appgen "$site" "$site.new" "$site_sum"
    rm -rf "$web_dir"
    rmdir /usr/local/share/zoq-appgen 2>/dev/null || true
    systemctl daemon-reload 2>/dev/null || true
    systemctl reload nginx 2>/dev/null || true
    echo "removed the page, nginx's site and the units"
    ;;
  *) usage ;;
esac
