#!/usr/bin/env bash
# The Debian package holds the program, the door, their manual pages (which render without
# warnings), the units, the copyright file and the changelog, and lintian finds nothing to
# say of it but information: no error, no warning, no missing hardening.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for page in zoq-appgen.1 zoq-door.1; do
  warnings=$(MANWIDTH=80 man --warnings -l "$source/doc/$page" 2>&1 >/dev/null)
  if [[ -n "$warnings" ]]; then
    echo "the manual page $page has warnings:"; echo "$warnings"; exit 1
  fi
done

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(ls "$work"/*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/zoq-appgen ./usr/bin/zoq-door ./usr/share/man/man1/zoq-appgen.1.gz \
            ./usr/share/man/man1/zoq-door.1.gz ./usr/share/doc/zoq-appgen/copyright \
            ./usr/share/doc/zoq-appgen/changelog.gz ./lib/systemd/system/zoq-appgen.socket \
            ./lib/systemd/system/zoq-appgen@.service ./usr/lib/sysusers.d/zoq-appgen.conf; do
  grep -q " $path\$" <<<"$contents" || { echo "missing from the package: $path"; echo "$contents"; exit 1; }
done
dpkg-deb -f "$deb" Package | grep -qx zoq-appgen

# A sanitized build is no build to ship: lintian judges the optimised one. The contents are
# checked above; status 77 makes CTest show the lintian part as skipped, not passed.
if grep -q '^ZOQ_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "package ok: $(basename "$deb"); lintian skipped here, it runs on the optimised build"
  exit 77
fi
report=$(lintian -I --fail-on none "$deb" 2>/dev/null)
if grep -E '^(E|W): ' <<<"$report" || grep -E 'hardening-' <<<"$report"; then
  echo "lintian:"; echo "$report"; exit 1
fi
echo "package ok: $(basename "$deb"); lintian: ${report:-nothing to say}"
