#!/usr/bin/env bash
# copy_tree.sh SOURCE DEST: the source tree as git knows it (tracked and untracked files, not
# ignored ones), or outside a checkout every file but the build's, copied into DEST.
set -euo pipefail
source=$1
dest=$2
mkdir -p "$dest"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source" && git ls-files -co --exclude-standard -z)
else
  (cd "$source" && find . -path ./build -prune -o -type f -print0)
fi | (cd "$source" && tar --null -cf - -T -) | tar -xf - -C "$dest"
