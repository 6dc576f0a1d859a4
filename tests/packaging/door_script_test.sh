#!/usr/bin/env bash
# door_script_test.sh SOURCE: zoq-door follows the conventions: shellcheck finds nothing,
# --help and --version answer with 0, misuse is 64 with a message of its own, a node it cannot
# enter 66, and relative paths are taken from where it was started, before it changes
# directory.
set -euo pipefail
source=$1
shellcheck "$source/contrib/zoq-door"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/node1" "$work/apps"
cp "$source/contrib/zoq-door" "$work/bin/"
# A zoq-appgen beside it that says where it runs and what it was given.
cat >"$work/bin/zoq-appgen" <<'STUB'
#!/bin/sh
echo "in $(pwd) with LC_ALL=$LC_ALL:"
for arg do echo "$arg"; done
STUB
chmod +x "$work/bin/zoq-appgen"
door=$work/bin/zoq-door

expect() {  # STATUS TEXT COMMAND...: the status, and TEXT somewhere in what it says
  local status=$1 text=$2
  shift 2
  local out rc=0
  out=$("$@" 2>&1) || rc=$?
  [[ $rc -eq $status ]] || { echo "$*: status $rc, not $status: $out"; exit 1; }
  [[ $out == *"$text"* ]] || { echo "$*: no \"$text\" in: $out"; exit 1; }
}
expect 0 "Usage: zoq-door [--] NODE-DIRECTORY" "$door" --help
expect 0 "License: MIT" "$door" --version
expect 64 "Usage:" "$door"
expect 64 "zoq-door: the first argument is the node's directory" "$door" --dropfile x
expect 66 "zoq-door: cannot enter the node's directory" "$door" "$work/nowhere"
expect 64 "takes nothing more" "$door" --help extra
expect 64 "Usage:" "$door" --
# shellcheck disable=SC2016 # "$1" is the inner shell's
expect 1 "zoq-door: write error" sh -c '"$1" --help >/dev/full' sh "$door"
[[ $(sh -c '"$1" --version 2>&1 >/dev/full' sh "$door" | wc -l) -eq 1 ]] ||
  { echo "a failed --version says more than one line"; exit 1; }
# Started by a relative path from its own directory: the program beside it, not a zoq-appgen
# planted in the node's directory.
cat >"$work/node1/zoq-appgen" <<'PLANTED'
#!/bin/sh
echo planted
PLANTED
chmod +x "$work/node1/zoq-appgen"
out=$(cd "$work/bin" && ./zoq-door ../node1)
[[ $out == "in $work/node1 with LC_ALL=C:" ]] || { echo "ran: $out"; exit 1; }
rm "$work/node1/zoq-appgen"
# A node whose name starts with "-", after "--".
mkdir "$work/-node"
out=$(cd "$work" && "$door" -- -node)
[[ $out == "in $work/-node with LC_ALL=C:" ]] || { echo "after --: $out"; exit 1; }

out=$(cd "$work" && "$door" node1 --dropfile node1/door32.sys --inbox=apps --idle 5 \
      --directory /abs/dir)
want="in $work/node1 with LC_ALL=C:
--dropfile
$work/node1/door32.sys
--inbox=$work/apps
--idle
5
--directory
/abs/dir"
[[ $out == "$want" ]] || { echo "the paths passed on:"; echo "$out"; echo "wanted:"; echo "$want"; exit 1; }
echo "zoq-door ok"
