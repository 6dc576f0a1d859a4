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
for page in zoq-appgen.1 zoq-door.1 zoq-inbox.1; do
  check "$page" "$(sed -n '1s/^\.TH [^ ]* 1 [^ ]* "zoq-appgen \([^"]*\)".*/\1/p' "$source/doc/$page")"
done
changelog=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
check "debian/changelog" "${changelog%%-*}"
# Built for another version (as the package is, for its changelog's): zoq-door and the manual
# pages say that one too.
cmake -S "$source" -B "$work/other" -G Ninja -DZOQ_VERSION=9.9.1 -DZOQ_BUILD_TESTS=OFF \
  -DZOQ_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$work/other" --target zoq_manual >/dev/null
cp "$work/other/zoq-door" "$work/zoq-door" && chmod +x "$work/zoq-door"
version=9.9.1
check "the built zoq-door --version" "$("$work/zoq-door" --version | sed -n '1s/^zoq-door (zoq-appgen) //p')"
for page in zoq-appgen.1 zoq-door.1 zoq-inbox.1; do
  check "the built $page" "$(zcat "$work/other/$page.gz" | sed -n '1s/^\.TH [^ ]* 1 [^ ]* "zoq-appgen \([^"]*\)".*/\1/p')"
done
echo "one version everywhere, and the build's where it is another"
