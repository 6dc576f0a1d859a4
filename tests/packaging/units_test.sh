#!/usr/bin/env bash
# units_test.sh BUILD SOURCE: systemd's own checker finds nothing wrong with the units, on a
# copy whose ExecStart names the built program (systemd need not be running), and their
# exposure is within bounds.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source"/contrib/systemd/*.socket "$source"/contrib/systemd/*.service \
   "$source"/contrib/systemd/*.path "$work"/
sed -i "s#/usr/bin/zoq-#$build/zoq-#g" "$work"/*.service
cd "$work"
output=$(systemd-analyze verify --man=no ./*.socket ./*.service ./*.path 2>&1) || {
  echo "systemd-analyze verify failed:"; echo "$output"; exit 1; }
if [[ -n "$output" ]]; then echo "systemd-analyze verify warns:"; echo "$output"; exit 1; fi
# Hardened as far as systemd's own measure goes: each caller's instance, which is handed its
# connection, at most 1.0, the web caller's no more exposed than the telnet caller's.
levels=()
for limit in "zoq-appgen@.service 1.0" "zoq-appgen-web@.service 1.0"; do
  read -r unit most <<<"$limit"
  report=$(systemd-analyze security --offline=true --no-pager "./$unit" 2>&1) || true
  level=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")
  [[ -n "$level" ]] || { echo "no exposure level for $unit:"; echo "$report"; exit 1; }
  echo "$unit: exposure $level (at most $most)"
  awk -v level="$level" -v most="$most" 'BEGIN { exit !(level <= most) }' || {
    echo "$report" | grep '✗'; exit 1; }
  levels+=("$level")
done
awk -v telnet="${levels[0]}" -v web="${levels[1]}" 'BEGIN { exit !(web <= telnet) }' || {
  echo "the web instance (${levels[1]}) is more exposed than the telnet one (${levels[0]})"
  exit 1; }
grep -q '^MaxConnectionsPerSource=' zoq-appgen.socket || {
  echo "the socket has no per-address limit"; exit 1; }
# Installed for a prefix, the units go where systemd looks for that prefix's units and start
# the binary installed beside them.
for install in "/usr /lib/systemd/system" "/usr/local /usr/local/lib/systemd/system" \
               "/opt/zoq /etc/systemd/system"; do
  read -r prefix unit_dir <<<"$install"
  dest=$work/install$(tr / _ <<<"$prefix")
  DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null
  for unit in zoq-appgen.socket zoq-appgen@.service zoq-appgen-inbox.path \
              zoq-appgen-inbox.service zoq-appgen-inbox.timer; do
    [[ -f $dest$unit_dir/$unit ]] || { echo "prefix $prefix: no $unit_dir/$unit"; exit 1; }
  done
  exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$dest$unit_dir/zoq-appgen@.service")
  [[ $exec_start == "$prefix/bin/zoq-appgen" && -x $dest$exec_start ]] ||
    { echo "prefix $prefix: ExecStart=$exec_start, not the installed binary"; exit 1; }
  [[ -f $dest$prefix/lib/sysusers.d/zoq-appgen.conf ]] ||
    { echo "prefix $prefix: no sysusers.d file"; exit 1; }
  echo "prefix $prefix: units in $unit_dir, ExecStart=$exec_start"
done
echo "units ok"
