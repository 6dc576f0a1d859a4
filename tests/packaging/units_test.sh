#!/usr/bin/env bash
# units_test.sh BUILD SOURCE: systemd's own checker finds nothing wrong with the units, on a
# copy whose ExecStart names the built program (systemd need not be running).
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source"/contrib/systemd/*.socket "$source"/contrib/systemd/*.service "$work"/
sed -i "s#/usr/bin/zoq-appgen#$build/zoq-appgen#g; s#/usr/bin/websocketd#$(command -v websocketd || echo /usr/bin/websocketd)#g" "$work"/*.service
cd "$work"
output=$(systemd-analyze verify --man=no ./*.socket ./*.service 2>&1) || {
  echo "systemd-analyze verify failed:"; echo "$output"; exit 1; }
if [[ -n "$output" ]]; then echo "systemd-analyze verify warns:"; echo "$output"; exit 1; fi
echo "units ok: $(ls "$work" | tr '\n' ' ')"
