#!/usr/bin/env bash
# recipes_test.sh SOURCE WORK: the README's recipes for extending the program, run as their
# lines are written in a copy of the tree, then the copy's build and the unit tests, which
# must run what the recipes added and pass.
set -euo pipefail
source=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
"$source/tests/packaging/copy_tree.sh" "$source" "$work/tree" >/dev/null
cd "$work/tree"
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
git -C "$work/tree" status --short 2>/dev/null || true

status=0
tests=build/release/tests
listed=$("$tests/zoq_unit_tests" --gtest_list_tests)
if grep -q '/coder' <<<"$listed"; then
  echo "PASS: the unit tests over the kinds run the coder ($(grep -c '/coder' <<<"$listed") of them)"
else
  echo "FAIL: no unit test runs the coder"
  status=1
fi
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
