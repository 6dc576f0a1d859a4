#!/bin/sh
# enigma.sh PROGRAM DOOR_SCRIPT ENIGMA_SOURCE BUILD_DIRECTORY: the door under ENiGMA½ in a
# mount namespace of the test's own, whose /dev/log is a socket of the test's (these machines
# may have no /dev/log, and parallel runs must never share one). As root; else skipped (77).
set -eu
program=$1 door=$2 source=$3 build=$4
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
  echo "skipped: a mount namespace of its own needs root and unshare(1)"
  exit 77
fi
for tool in node npm telnet; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
if [ ! -d "$source/enigma-bbs" ]; then
  echo "skipped: no ENiGMA½ beside the checkout ($source)"
  exit 77
fi
work="$build/enigma-run"
rm -rf "$work" && mkdir -p "$work/bin"
# zoq-door runs the program beside it, as the package installs them.
cp "$program" "$door" "$work/bin/"
program="$work/bin/$(basename "$program")" door="$work/bin/$(basename "$door")"
here=$(cd "$(dirname "$0")" && pwd)
exec unshare --mount --propagation private -- sh -c '
work=$1; shift
keep=$(mktemp -d)
mount --bind /dev "$keep"
mount -t tmpfs -o mode=755 tmpfs /dev
for device in null zero full random urandom tty; do
  touch "/dev/$device" && mount --bind "$keep/$device" "/dev/$device"
done
# Terminals of its own for the callers and the doors.
mkdir /dev/pts && mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts /dev/pts
ln -s pts/ptmx /dev/ptmx
mkdir /dev/shm && mount -t tmpfs tmpfs /dev/shm
# The log: a datagram socket whose lines the test keeps in $work/syslog.
/usr/bin/python3 -c "
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
out = open(sys.argv[2], \"ab\", buffering=0)
print(flush=True)
while True:
    out.write(s.recv(65536) + b\"\\n\")
" "$work/log" "$work/syslog" >/dev/null 2>&1 &
collector=$!
while [ ! -S "$work/log" ]; do sleep 0.05; done
touch /dev/log && mount --bind "$work/log" /dev/log
status=0
"$@" || status=$?
kill "$collector"
exit "$status"
' sh "$work" /usr/bin/python3 "$here/enigma_test.py" "$program" "$door" "$source" "$work"
