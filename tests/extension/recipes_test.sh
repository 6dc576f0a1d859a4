#!/usr/bin/env bash
# recipes_test.sh SOURCE WORK: the README's recipes for extending the program (a fifth kind,
# a line type, a terminal profile), run as their lines are written in a copy of the tree, then
# the copy's build and the unit tests, which must run what the recipes added and pass.
set -euo pipefail
source=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
"$source/tests/packaging/copy_tree.sh" "$source" "$work/tree" >/dev/null
cd "$work/tree"
# The copy is a tree of its own: git (git apply) must not take the checkout around it, if
# any, for its repository.
export GIT_CEILING_DIRECTORIES=$work
# Every ```sh block that a "<!-- recipe -->" line opens, its indent taken off.
awk '/<!-- recipe -->/ { want = 1; next }
     want && /^ *```sh/ { inside = 1; next }
     inside && /^ *```/ { inside = 0; want = 0; next }
     inside { sub(/^  /, ""); print }' README.md >"$work/recipes.sh"
if [[ ! -s $work/recipes.sh ]]; then
  echo "FAIL: the README has no recipe"
  exit 1
fi
cmake --preset release -DZOQ_BUILD_TESTS=ON >/dev/null
echo "The README's recipes:"
cat "$work/recipes.sh"
bash -e "$work/recipes.sh" >"$work/recipes.log" 2>&1 || { cat "$work/recipes.log"; echo "FAIL: a recipe's line failed"; exit 1; }
# The recipes that end without a build are built here.
cmake --build --preset release >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; echo "FAIL: the build"; exit 1; }

status=0
tests=build/release/tests
listed=$("$tests/zoq_unit_tests" --gtest_list_tests)
if grep -q '/coder' <<<"$listed"; then
  echo "PASS: the unit tests over the kinds run the coder ($(grep -c '/coder' <<<"$listed") of them)"
else
  echo "FAIL: no unit test runs the coder"
  status=1
fi
if grep -q '/Vt100' <<<"$listed"; then
  echo "PASS: the unit tests over the profiles run the vt100 ($(grep -c '/Vt100' <<<"$listed") of them)"
else
  echo "FAIL: no unit test runs the vt100 profile"
  status=1
fi
usage=$(build/release/zoq-appgen --help)
for wanted in "  --raw " "locale's), utf8, cp437, vt100" "(default 10 with --telnet, --websocket, --raw or"; do
  if grep -qF -- "$wanted" <<<"$usage"; then
    echo "PASS: the usage says \"$wanted\""
  else
    echo "FAIL: the usage does not say \"$wanted\""
    status=1
  fi
done
if "$tests/zoq_unit_tests" --gtest_brief=1 >"$work/unit.log" 2>&1; then
  echo "PASS: the unit tests pass with the recipes' additions"
else
  grep -E '^\[  FAILED  \]|Failure' "$work/unit.log" | head -40
  echo "FAIL: unit tests fail with the recipes' additions"
  status=1
fi
if "$source/tests/tools/fixtures_test.sh" "$tests/make_fixtures" tests/fixtures >"$work/fixtures.log"; then
  echo "PASS: the kept fixtures are what make_fixtures makes, the coder's among them"
else
  grep FAIL "$work/fixtures.log"
  status=1
fi
exit $status
