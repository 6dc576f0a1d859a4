#!/usr/bin/env bash
# The Debian package holds the program and its manual page, which renders without warnings.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

warnings=$(MANWIDTH=80 man --warnings -l "$source/doc/zoq-appgen.1" 2>&1 >/dev/null)
if [[ -n "$warnings" ]]; then
  echo "the manual page has warnings:"; echo "$warnings"; exit 1
fi

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(ls "$work"/*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/zoq-appgen ./usr/share/man/man1/zoq-appgen.1.gz; do
  grep -q " $path\$" <<<"$contents" || { echo "missing from the package: $path"; echo "$contents"; exit 1; }
done
dpkg-deb -f "$deb" Package | grep -qx zoq-appgen
echo "package ok: $(basename "$deb")"
