#!/usr/bin/env bash
# fresh_root.sh SOURCE ROOT: the README's test command in a fresh root file system, as a new
# machine on this network has it: Debian's minbase and git (mmdebstrap, from this machine's apt
# sources), this machine's own CA certificates trusted as the machine trusts them, the tree
# cloned inside and `CI=true bash .ci/run` run there in a chroot whose root is a mount point.
# As root; the mounts live in a mount namespace of the script's own.
set -euo pipefail
source=$(cd "$1" && pwd)
root=$2
if [[ -z ${ZOQ_FRESH_ROOT_INSIDE-} ]]; then
  [[ -d $root/usr ]] || mmdebstrap --quiet --variant=minbase --include=git,ca-certificates \
    "$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)" "$root" /etc/apt/sources.list.d/*.sources
  exec env ZOQ_FRESH_ROOT_INSIDE=1 unshare -m --propagation private "$0" "$source" "$root"
fi
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
mount -t tmpfs tmpfs "$root/tmp"
mount -t tmpfs tmpfs "$root/run"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
chroot "$root" update-ca-certificates >/dev/null 2>&1
mkdir -p "$root/src" && mount --bind "$source" "$root/src"
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt /bin/bash -c '
    git config --global --add safe.directory /src/.git
    git config --global --add safe.directory /src
    cd /root && rm -rf zoq && git clone -q /src zoq && cd zoq && CI=true bash .ci/run'
