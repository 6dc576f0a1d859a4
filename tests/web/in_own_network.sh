#!/bin/sh
# in_own_network.sh COMMAND...: COMMAND in a network namespace of its own with its loopback up,
# so that servers take their real ports (80, 443, 8023) without touching the machine's. As
# root; otherwise as root of a user namespace of its own where the kernel allows one; else
# skipped (status 77).
set -eu
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  how="-n"
elif unshare -r -n true 2>/dev/null; then
  how="-r -n"
else
  echo "skipped: no network namespace of its own"
  exit 77
fi
# shellcheck disable=SC2086 # two options or one
# shellcheck disable=SC2016 # expanded by the inner shell
exec unshare $how -- sh -c '
ip link set lo up 2>/dev/null ||
  { echo "skipped: no loopback of its own in a network namespace (it needs CAP_NET_ADMIN)"; exit 77; }
ZOQ_OWN_NETWORK=1 exec "$@"' sh "$@"
