#!/usr/bin/env bash
# package_test.sh build BUILD SOURCE: the Debian package, built by Debian's own tools
# (dpkg-buildpackage, debhelper) from a copy of the tree, its .deb in BUILD/debian-package:
# lintian finds nothing to say of it, not even a pedantic or informational tag; it holds
# what it should; its maintainer scripts handle the units and the system user; the manual
# pages pass mandoc's lint; the maintainer is the same in control, changelog and copyright.
#
# package_test.sh install BUILD: where the test runs as root on a machine it may change
# (CI=true, or ZOQ_PACKAGE_INSTALL_TEST=1) and the package is not installed already: apt-get
# install (waiting for another package manager's lock), the door's --help and --version, the
# socket enabled, apt-get purge, and nothing left behind but the system user, which Debian
# keeps. Elsewhere: skipped (status 77).
set -euo pipefail
mode=$1
build=$2
out=$build/debian-package

case $mode in
  build)
    source=$3
    for page in zoq-appgen.1 zoq-door.1 zoq-inbox.1; do
      warnings=$(MANWIDTH=80 man --warnings -l "$source/doc/$page" 2>&1 >/dev/null)
      [[ -z "$warnings" ]] || { echo "man warns of $page:"; echo "$warnings"; exit 1; }
      mandoc -T lint -W all "$source/doc/$page" || { echo "mandoc warns of $page"; exit 1; }
    done
    maintainer=$(sed -n 's/^Maintainer: //p' "$source/debian/control")
    grep -q -- "-- $maintainer  " "$source/debian/changelog" ||
      { echo "the changelog's maintainer is not \"$maintainer\""; exit 1; }
    grep -qx "Upstream-Contact: $maintainer" "$source/debian/copyright" ||
      { echo "the copyright file's contact is not \"$maintainer\""; exit 1; }

    rm -rf "$out"
    "$source/tests/packaging/copy_tree.sh" "$source" "$out/tree"
    (cd "$out/tree" && dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1) ||
      { tail -30 "$out/build.log"; exit 1; }
    deb=$(ls "$out"/zoq-appgen_*.deb)

    contents=$(dpkg-deb -c "$deb")
    for path in ./usr/bin/zoq-appgen ./usr/bin/zoq-door ./usr/share/man/man1/zoq-appgen.1.gz \
                ./usr/share/man/man1/zoq-door.1.gz ./usr/share/doc/zoq-appgen/copyright \
                ./usr/share/doc/zoq-appgen/changelog.gz ./lib/systemd/system/zoq-appgen.socket \
                ./lib/systemd/system/zoq-appgen@.service ./usr/lib/sysusers.d/zoq-appgen.conf \
                ./usr/lib/tmpfiles.d/zoq-appgen.conf \
                ./usr/share/doc/zoq-appgen/examples/fail2ban/filter.d/zoq-appgen.conf \
                ./usr/share/doc/zoq-appgen/examples/fail2ban/filter.d/zoq-appgen-flood.conf \
                ./usr/share/doc/zoq-appgen/examples/fail2ban/action.d/zoq-appgen-nftables.conf \
                ./usr/share/doc/zoq-appgen/examples/nginx/zoq-appgen.conf \
                ./usr/share/doc/zoq-appgen/examples/nftables/zoq-appgen.nft \
                ./usr/share/doc/zoq-appgen/examples/on-application \
                ./usr/bin/zoq-inbox ./usr/share/man/man1/zoq-inbox.1.gz \
                ./lib/systemd/system/zoq-appgen-inbox.path \
                ./lib/systemd/system/zoq-appgen-inbox.service \
                ./usr/share/doc/zoq-appgen/README.md.gz \
                ./usr/share/doc/zoq-appgen/deployment.md.gz; do
      grep -q " $path\$" <<<"$contents" || { echo "missing from the package: $path"; exit 1; }
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends" || { echo "Depends: $depends"; exit 1; }
    if grep -Eq '(^|, )libstdc\+\+6(,|$)' <<<"$depends"; then echo "Depends: $depends"; exit 1; fi
    scripts=$(mktemp -d)
    trap 'rm -rf "$scripts"' EXIT
    dpkg-deb -e "$deb" "$scripts"
    grep -q 'systemd-sysusers.*zoq-appgen.conf' "$scripts/postinst" || { echo "no user made"; exit 1; }
    grep -q "deb-systemd-helper update-state 'zoq-appgen.socket'" "$scripts/postinst" ||
      { echo "the socket's state is not kept"; exit 1; }
    grep -q "deb-systemd-helper purge .*'zoq-appgen.socket'" "$scripts/postrm" ||
      { echo "purge leaves the socket's links"; exit 1; }
    grep -q "deb-systemd-invoke stop zoq-appgen.socket" "$scripts/prerm" ||
      { echo "a running socket is not stopped on removal"; exit 1; }

    # The packaged program names the changelog's version.
    dpkg-deb -x "$deb" "$scripts/root"
    named=$("$scripts/root/usr/bin/zoq-appgen" --version | head -1)
    [[ $named == "zoq-appgen $(dpkg-deb -f "$deb" Version)" ]] ||
      { echo "the package's program says \"$named\""; exit 1; }
    # After a changelog bump (as dch -v does) and a rebuild, the program, the door and every
    # manual page name the new version.
    bumped=$out/bumped
    "$source/tests/packaging/copy_tree.sh" "$source" "$bumped/tree"
    version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)+bump1
    { printf 'zoq-appgen (%s) unstable; urgency=medium\n\n  * A version bump.\n\n' "$version"
      printf ' -- %s  %s\n\n' "$maintainer" "$(date -R)"
      cat "$source/debian/changelog"; } >"$bumped/tree/debian/changelog"
    (cd "$bumped/tree" && dpkg-buildpackage -us -uc -b >"$bumped/build.log" 2>&1) ||
      { tail -30 "$bumped/build.log"; exit 1; }
    dpkg-deb -x "$bumped"/zoq-appgen_"$version"_*.deb "$bumped/root"
    for said in "$("$bumped/root/usr/bin/zoq-appgen" --version | head -1)=zoq-appgen $version" \
                "$("$bumped/root/usr/bin/zoq-door" --version | head -1)=zoq-door (zoq-appgen) $version"; do
      [[ ${said%%=*} == "${said#*=}" ]] || { echo "after a bump: \"${said%%=*}\""; exit 1; }
    done
    for page in "$bumped"/root/usr/share/man/man1/*.1.gz; do
      zcat "$page" | grep -q "^\.TH .* \"zoq-appgen $version\"" ||
        { echo "after a bump, ${page##*/} says $(zcat "$page" | grep '^\.TH')"; exit 1; }
    done
    rm -rf "$bumped"
    echo "after a changelog bump to $version: the program, the door and the manual pages say it"
    report=$(lintian -I -E --pedantic --fail-on none "$deb" 2>/dev/null)
    [[ -z "$report" ]] || { echo "lintian:"; echo "$report"; exit 1; }
    echo "package ok: $(basename "$deb"), Depends: $depends; lintian: nothing to say"
    ;;
  install)
    deb=$(ls "$out"/zoq-appgen_*.deb)
    if [[ $(id -u) -ne 0 || ( ${CI:-} != true && ${ZOQ_PACKAGE_INSTALL_TEST:-} != 1 ) ]]; then
      echo "skipped: installs and purges a package (root, with CI=true or ZOQ_PACKAGE_INSTALL_TEST=1)"
      exit 77
    fi
    if dpkg-query -W -f='${Status}' zoq-appgen 2>/dev/null | grep -q "install ok installed"; then
      echo "skipped: zoq-appgen is installed here already"; exit 77
    fi
    before=$(mktemp)
    trap 'rm -f "$before"' EXIT
    list() { find /etc /lib/systemd /usr /var/lib -xdev -name '*zoq*' 2>/dev/null | sort; }
    list >"$before"
    # Through apt, which waits for another package manager's lock (an apt-get running on the
    # machine) rather than failing on it.
    wait_lock=(-o DPkg::Lock::Timeout=600)
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${wait_lock[@]}" "$(realpath "$deb")" >/dev/null
    id zoq-appgen >/dev/null || { echo "no system user"; exit 1; }
    [[ $(stat -c '%a %U' /var/lib/zoq-appgen/inbox) == "2770 zoq-appgen" ]] ||
      { echo "the inbox: $(stat -c '%a %U' /var/lib/zoq-appgen/inbox)"; exit 1; }
    zoq-door --help >/dev/null && zoq-door --version >/dev/null
    [[ ! -e /etc/systemd/system/sockets.target.wants/zoq-appgen.socket ]] ||
      { echo "the socket was enabled by the install"; exit 1; }
    systemctl enable zoq-appgen.socket >/dev/null 2>&1
    [[ -L /etc/systemd/system/sockets.target.wants/zoq-appgen.socket ]] ||
      { echo "systemctl enable made no link"; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${wait_lock[@]}" zoq-appgen >/dev/null
    left=$(comm -13 "$before" <(list))
    [[ -z "$left" ]] || { echo "left behind by a purge:"; echo "$left"; exit 1; }
    id zoq-appgen >/dev/null || { echo "the system user went too"; exit 1; }
    echo "installed, enabled and purged: nothing left but the system user"
    ;;
esac
