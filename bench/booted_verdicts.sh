#!/usr/bin/env bash
# booted_verdicts.sh SOURCE WORK FAULT RUNS [quiet|load|after-container|after-build]: the
# booted-Debian test's verdict, RUNS times on one tree: SOURCE as it is (FAULT "none") or with
# one fault put into its units, as a sysop would meet it. Prints a line per run (verdict,
# seconds, the failing checks) and the tally. The tree and its package live in WORK/FAULT-CONDITION;
# the root file system's tarball is taken from WORK/rootfs.tar when there is one (it is only
# read: each run unpacks a root of its own).
set -euo pipefail
source=$(cd "$1" && pwd)
work=$2
fault=$3
runs=$4
condition=${5:-quiet}
tree=$work/$fault-$condition/tree
build=$work/$fault-$condition/build

rm -rf "$tree" "$build"
mkdir -p "$build/booted-debian"
"$source/tests/packaging/copy_tree.sh" "$source" "$tree"
case $fault in
  none) ;;
  web-socket-open) sed -i 's/^SocketMode=0660$/SocketMode=0666/' "$tree/contrib/systemd/zoq-appgen-web.socket" ;;
  inbox-as-root) sed -i '/^User=zoq-appgen$/d; /^Group=zoq-appgen$/d' "$tree/contrib/systemd/zoq-appgen-inbox.service" ;;
  ban-telnet-only) sed -i '0,/^port *= 2323,http,https$/s//port      = 2323/' "$tree/contrib/fail2ban/jail.d/zoq-appgen.conf" ;;
  no-ipv6-limit) sed -i '/add @callers_ipv6/d' "$tree/contrib/nftables/zoq-appgen.nft" ;;
  path-not-restarted) sed -i 's/for unit in zoq-appgen.socket zoq-appgen-inbox.path; do/for unit in zoq-appgen.socket; do/' "$tree/debian/postinst" ;;
  *) echo "no such fault: $fault"; exit 2 ;;
esac
(cd "$tree" && git diff --stat 2>/dev/null) || true
diff -r -q "$source/contrib" "$tree/contrib" || true
diff -q "$source/debian/postinst" "$tree/debian/postinst" || true
"$source/tests/packaging/package_test.sh" build "$build" "$tree" >"$build/package.log" 2>&1 ||
  { cat "$build/package.log"; exit 1; }
[[ ! -f $work/rootfs.tar ]] || cp "$work/rootfs.tar" "$work/rootfs.list" "$build/booted-debian/"

passed=0
for run in $(seq "$runs"); do
  load=
  case $condition in
    load) stress-ng --cpu "$(nproc)" --timeout 0 >/dev/null 2>&1 & load=$! ;;
    after-container) unshare -n -p -f --mount-proc true ;;
    after-build) (cd "$tree" && cmake -S . -B "$build/mutant" -G Ninja -DZOQ_BUILD_TESTS=ON >/dev/null &&
                  cmake --build "$build/mutant" -j"$(nproc)" >/dev/null) ;;
  esac
  started=$SECONDS
  status=0
  "$tree/tests/packaging/booted_debian.sh" "$build" "$tree" >"$build/run$run.log" 2>&1 || status=$?
  [[ -z $load ]] || { kill "$load"; wait "$load" 2>/dev/null || true; }
  fails=$(grep -E '^[a-z0-9-]+: FAIL [a-z0-9-]+:[0-9]+' "$build/run$run.log" | cut -c1-160 | tr '\n' ' ' || true)
  verdict=$([[ $status -eq 0 ]] && echo pass || echo "FAIL($status)")
  [[ $status -ne 0 ]] || passed=$((passed + 1))
  echo "$fault $condition run $run: $verdict $((SECONDS - started)) s ${fails}"
done
echo "$fault $condition: $passed of $runs passed"
