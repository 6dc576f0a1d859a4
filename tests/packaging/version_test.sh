#!/usr/bin/env bash
# version_test.sh SOURCE BUILD: one version everywhere it is named: CMake's project version,
# what the built program's and zoq-door's --version say, both manual pages' headers and the
# Debian changelog's latest entry (whose version the package's program names).
set -euo pipefail
source=$1
build=$2
version=$(sed -n 's/^project(zoq-appgen VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
[[ -n $version ]] || { echo "no version in CMakeLists.txt"; exit 1; }
check() {  # WHERE WHAT
  [[ $2 == "$version" ]] || { echo "$1 says \"$2\", the project $version"; exit 1; }
}
check "zoq-appgen --version" "$("$build/zoq-appgen" --version | sed -n '1s/^zoq-appgen //p')"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source/contrib/zoq-door" "$work/"
printf '#!/bin/sh\n' >"$work/zoq-appgen" && chmod +x "$work/zoq-appgen"
check "zoq-door --version" "$("$work/zoq-door" --version | sed -n '1s/^zoq-door (zoq-appgen) //p')"
for page in zoq-appgen.1 zoq-door.1; do
  check "$page" "$(sed -n '1s/^\.TH [^ ]* 1 [^ ]* "zoq-appgen \([^"]*\)".*/\1/p' "$source/doc/$page")"
done
changelog=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
check "debian/changelog" "${changelog%%-*}"
echo "version $version everywhere"
