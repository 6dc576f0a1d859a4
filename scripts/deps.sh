#!/usr/bin/env bash
# Installs the Debian packages that building needs, if missing; with "web", only what the web
# front end needs, and with "test", what building and testing everything needs.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libwslay-dev nettle-dev)
web=(fonts-dejavu-core nginx-light openssl)
# Node.js from elsewhere brings its own npm; Debian's npm is only wanted where there is none.
command -v npm >/dev/null || web+=(npm)
case "${1:-}" in
  web) packages=("${web[@]}") ;;
  test)
    packages+=(libgtest-dev libvterm-dev man-db groff-base clang libclang-rt-14-dev valgrind
              telnet lintian systemd fail2ban shellcheck mandoc debhelper dpkg-dev "${web[@]}" chromium chromium-driver python3-selenium
              python3-pil systemd-container mmdebstrap iproute2 testssl.sh nftables
              python3-pyte build-essential python3 libvips-dev strace screen locales)
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them, as root, with: apt-get update && apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}" >&2
# Servers the tests start themselves (nginx, fail2ban) are not started by their packages:
# nothing listens beyond what a test makes, on 127.0.0.1.
policy=/usr/sbin/policy-rc.d
made_policy=
if [[ ${1:-} == test && ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && made_policy=yes
fi
trap '[[ -n $made_policy ]] && rm -f "$policy"' EXIT
# Waiting for another package manager's lock rather than failing on it.
apt-get update -qq -o DPkg::Lock::Timeout=600
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
  "${missing[@]}" >/dev/null
