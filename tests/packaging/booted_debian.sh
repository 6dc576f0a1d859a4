#!/usr/bin/env bash
# booted_debian.sh BUILD SOURCE: the installed package in a booted Debian, as a sysop sets it
# up. A root file system of this machine's own release (mmdebstrap, from this machine's own apt
# sources) with what debian/tests/control's checks depend on, booted by systemd-nspawn with
# systemd as PID 1 and a network of its own (its loopback only, so the checks use the real
# ports), the package from BUILD/debian-package installed in it by dpkg, then each check of
# debian/tests in the order of the control file, run inside by nsenter from a copy of the
# source tree, as autopkgtest runs them (one testbed for all: each check leaves what the next
# one starts from, as the README's steps follow each other). A second package, rebuilt with a
# changed unit, is handed to the upgrade check.
#
# The container reaches no registry: the packages are in the root file system before it boots,
# and the page's npm packages come from a cache made here, outside.
#
# As root only (status 77 otherwise); the tree is removed afterwards, the root file system's
# tarball kept in BUILD/booted-debian for the next run while the package list is the same.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
out=$build/debian-package
work=$build/booted-debian
root=$work/root

if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: boots a container (root only)"; exit 77
fi
# The container's network of its own needs CAP_NET_ADMIN, which a nested container may lack:
# said in one line, rather than every check failing on a loopback that is down.
if ! unshare -n sh -c 'ip link set lo up' 2>/dev/null; then
  echo "skipped: no network namespace with its loopback up here (it needs CAP_NET_ADMIN)"; exit 77
fi
for tool in systemd-nspawn mmdebstrap nsenter npm; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/deps.sh test)"; exit 1; }
done
deb=$(ls "$out"/zoq-appgen_*.deb)
mkdir -p "$work"
rm -rf "$root" "$work/upgrade" "$work/debs"

copy_tree() { "$source/tests/packaging/copy_tree.sh" "$source" "$1"; }

leader=
nspawn=
cleanup() {
  if [[ -n $nspawn ]] && kill -0 "$nspawn" 2>/dev/null; then
    # nspawn asks the container's systemd to power off on SIGTERM.
    kill -TERM "$nspawn" 2>/dev/null || true
    for _ in $(seq 300); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nspawn" 2>/dev/null || true
    wait "$nspawn" 2>/dev/null || true
  fi
  rm -rf "$root" "$work/upgrade"
  [[ -z ${cgroup-} ]] || find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || true
}
trap cleanup EXIT

# What the checks depend on (debian/tests/control) and what running systemd as PID 1 takes.
# Not the package's own Depends: the sysop's apt-get brings those it lacks, from a local
# repository of them that the root keeps (apt-get download, while it is being made).
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/[|(].*//; s/^ *//; s/ *$//' |
          grep -v "^$" | sort -u | tr '\n' ' ')
packages=$(sed -n 's/^Depends: //p' "$source/debian/tests/control" | tr ',' '\n' |
           sed 's/^ *//; s/ *$//' | grep -v "^@$" | grep -v "^$" | sort -u | tr '\n' ',')
packages+=systemd,systemd-sysv,dbus
# shellcheck disable=SC2016 # expanded by mmdebstrap's hook, in the root being made
fetch='mkdir -p "$1/root/repo" && cd "$1/root/repo" && for p in '"$depends"'; do
         dpkg-query --admindir="$1/var/lib/dpkg" -W "$p" >/dev/null 2>&1 ||
           APT_CONFIG=$MMDEBSTRAP_APT_CONFIG apt-get download -q "$p" || exit 1
       done'
packages+=" -> $depends"  # the list the tarball is made for, the fetched ones too
suite=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
# The machine's apt sources, wherever apt has them (one-line or deb822 files).
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f $file ]] && sources+=("$file")
done
[[ ${#sources[@]} -gt 0 ]] || { echo "no apt sources on this machine (/etc/apt/sources.list*)"; exit 1; }

# The root file system, made once for a list of packages.
tarball=$work/rootfs.tar
if [[ ! -f $tarball || "$(cat "$work/rootfs.list" 2>/dev/null)" != "$suite $packages" ]]; then
  echo "== a root file system of $suite with $packages"
  rm -f "$tarball" "$work/rootfs.list"
  mmdebstrap --quiet --variant=minbase --format=tar --include="${packages%% -> *}" \
    --customize-hook="$fetch" "$suite" "$tarball.new" \
    "${sources[@]}" >"$work/mmdebstrap.log" 2>&1 || { tail -20 "$work/mmdebstrap.log"; exit 1; }
  mv "$tarball.new" "$tarball"
  echo "$suite $packages" >"$work/rootfs.list"
fi &
making_root=$!

# The upgrade: the same package rebuilt with a newer version and a changed unit (the socket
# on another port), so that the check sees which definition runs after it.
(
  copy_tree "$work/upgrade/tree"
  cd "$work/upgrade/tree"
  sed -i 's/^ListenStream=127.0.0.1:2323$/ListenStream=127.0.0.1:2324/' \
    contrib/systemd/zoq-appgen.socket
  version=$(dpkg-parsechangelog -S Version)
  maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
  { printf 'zoq-appgen (%s+deployed1) unstable; urgency=medium\n\n' "$version"
    printf '  * A rebuild whose socket listens on port 2324, for the upgrade check.\n\n'
    printf ' -- %s  %s\n\n' "$maintainer" "$(date -R)"
    cat debian/changelog; } >debian/changelog.new
  mv debian/changelog.new debian/changelog
  dpkg-buildpackage -us -uc -b >"$work/upgrade/build.log" 2>&1 ||
    { tail -30 "$work/upgrade/build.log"; exit 1; }
) &
making_upgrade=$!

# The page's npm packages, as web.sh's npm ci takes them, in a cache the container reads
# offline.
rm -rf "$work/npm"
mkdir -p "$work/npm/page"
cp "$source"/contrib/web/{package.json,package-lock.json,.npmrc} "$work/npm/page/"
(cd "$work/npm/page" && npm ci --cache "$work/npm/cache" --ignore-scripts --no-audit --no-fund \
   --loglevel=error >/dev/null)

wait "$making_root" || { echo "no root file system"; exit 1; }
wait "$making_upgrade" || { echo "the upgrade package did not build"; exit 1; }
mkdir -p "$root"
tar -xf "$tarball" -C "$root"

# The testbed: the packages and the source tree (the checks run from it, as autopkgtest runs
# them), the npm cache, a locale of UTF-8 as a Debian install has.
mkdir -p "$root/root/debs"
cp "$deb" "$root/root/debs/"
upgrade=$(cd "$work/upgrade" && echo zoq-appgen_*+deployed1_*.deb)
cp "$work/upgrade/$upgrade" "$root/root/debs/"
copy_tree "$root/root/zoq-appgen"
cp -a "$work/npm/cache" "$root/root/.npm"
printf 'offline=true\n' >"$root/root/.npmrc"
echo LANG=C.UTF-8 >"$root/etc/default/locale"
echo LANG=C.UTF-8 >"$root/etc/locale.conf"
echo zoq-deployed >"$root/etc/hostname"

echo "== booting"
# A cgroup of the container's own: with no systemd on this machine to give nspawn a scope,
# every container would share the caller's, and one container's systemd would remove what
# another's made there (a socket unit's cgroup, say, and its socket stops accepting).
cgroup=
cgroup2=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts)
if [[ -n $cgroup2 ]] && mkdir "$cgroup2/zoq-booted-debian-$$" 2>/dev/null; then
  cgroup=$cgroup2/zoq-booted-debian-$$
fi
# The unified cgroup hierarchy and nspawn's own filter, so that systemd's IPAddressAllow= and
# SystemCallFilter= act inside; nobody reads a console, so it is read-only.
(
  [[ -z $cgroup ]] || echo "$BASHPID" >"$cgroup/cgroup.procs"
  SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 exec systemd-nspawn --quiet -D "$root" --boot \
    --private-network --register=no --keep-unit --console=read-only \
    --system-call-filter=bpf --machine=zoq-deployed
) >"$work/console.log" 2>&1 &
nspawn=$!
for _ in $(seq 200); do
  leader=$(pgrep -P "$nspawn" | head -1 || true)
  [[ -n $leader && $(cat "/proc/$leader/comm" 2>/dev/null) == systemd ]] && break
  leader=
  sleep 0.05
done
[[ -n $leader ]] || { echo "the container did not start:"; cat "$work/console.log"; exit 1; }
inside() { nsenter -t "$leader" -a -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
             LANG=C.UTF-8 "$@"; }
# Until its systemd answers at all (its bus comes up a moment after PID 1; before it has
# made /run/systemd/system, systemctl says "offline"), then until it has finished starting.
state=
for _ in $(seq 600); do
  state=$(inside timeout 120 systemctl is-system-running --wait 2>/dev/null || true)
  [[ -n $state && $state != offline ]] && break
  sleep 0.1
done
echo "booted: $state"
# Still "offline" after all that: systemctl never found the container's systemd (from a
# chroot its namespaces can be entered, but not its manager). Nothing of the package ran.
if [[ $state == offline ]]; then
  echo "skipped: the container's systemd cannot be reached from here (systemctl says offline)"
  exit 77
fi
[[ $state == running || $state == degraded ]] || { tail -30 "$work/console.log"; exit 1; }

echo "== installing the package"
# As the README's line says, typed where the build left the package (in the directory above
# the tree), answering apt-get's question yes: it brings the libraries the root lacks, from
# the root's repository of them (the network has nothing else to offer).
install_line=$(grep -m1 '^ *apt-get install \.\./zoq-appgen_' "$source/README.md" | sed 's/#.*//; s/^ *//; s/ *$//')
[[ -n $install_line ]] || { echo "the README has no apt-get install ../zoq-appgen_ line"; exit 1; }
mkdir -p "$root/root/debs/tree"
(cd "$root/root/repo" && dpkg-scanpackages -m . 2>/dev/null >Packages)
echo "deb [trusted=yes] file:/root/repo ./" >"$root/etc/apt/sources.list.d/zoq-local.list"
inside timeout 120 apt-get update -q -o Dir::Etc::sourcelist=/etc/apt/sources.list.d/zoq-local.list \
  -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0 >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; exit 1; }
echo "$ $install_line"
printf 'y\n' | inside timeout 300 sh -c "cd /root/debs/tree && $install_line" >>"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log"; echo "FAIL: the README's apt-get install line"; exit 1; }
for p in $depends; do
  inside dpkg-query -W "$p" >/dev/null 2>&1 ||
    { tail -30 "$work/apt.log"; echo "FAIL: $p is not installed after the README's line"; exit 1; }
done
echo "the README's line installed the package and $(grep -c '^Unpacking' "$work/apt.log") packages"

passed=0 failed=0 skipped=0
: >"$work/checks.log"
while read -r test; do
  echo "== $test"
  status=0
  inside timeout 900 sh -c "cd /root/zoq-appgen && ZOQ_UPGRADE_DEB=/root/debs/$upgrade debian/tests/$test" \
    </dev/null 2>&1 | sed -u "s/^/$test: /" | tee -a "$work/checks.log" || status=$?
  case $status in
    0) passed=$((passed + 1)) ;;
    77) skipped=$((skipped + 1)); echo "skipped" ;;
    *) failed=$((failed + 1)); echo "$test failed (status $status)" ;;
  esac
done < <(sed -n 's/^Tests: //p' "$source/debian/tests/control")
if [[ $failed -ne 0 ]]; then
  inside journalctl --no-pager -n 60 -o short-monotonic || true
fi
echo "$passed passed, $failed failed, $skipped skipped"
# The verdict's reasons last, where a reader of the output looks first.
grep -E '^[a-z0-9-]+: FAIL ' "$work/checks.log" || true
[[ $failed -eq 0 ]]
