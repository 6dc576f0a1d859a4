#!/usr/bin/env bash
# fail2ban_filter_test.sh SOURCE: Debian's fail2ban-regex with contrib/fail2ban's filter takes
# the no-key, no-choice, no-finish and idle lines with their address in every syslog format
# Debian writes (rsyslog's traditional and its RFC 3339 default, with a host name, an IPv4 and
# an IPv6 address), and nothing else: not a session without an address, not another end, not
# a kept application. An IPv6 caller by his /64, whichever of its addresses he comes from.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/matched" <<'LINES'
Dec 25 01:50:21 bbs zoq-appgen[125]: session from 203.0.113.9 ended: no key (status 255)
2026-12-25T01:50:22.123456+00:00 bbs zoq-appgen[126]: session from 198.51.100.7 ended: no key (status 255)
Dec 25 01:50:23 bbs zoq-appgen[127]: session from 2001:db8::5 ended: no key (status 255), network 2001:db8::/64
Dec 25 01:50:23 bbs zoq-appgen[127]: session from 2001:db8:0:0:9::1 ended: idle (status 255), network 2001:db8::/64
Dec 25 01:50:23 bbs zoq-appgen[127]: session from 2001:db8:0:1::1 ended: no finish (status 255), network 2001:db8:0:1::/64
2026-12-25T01:50:24.000001+01:00 bbs.example.org zoq-appgen[128]: session from 192.0.2.44 ended: no key (status 255)
Dec 25 01:50:30 bbs zoq-appgen[134]: session from 198.51.100.23 ended: no choice (status 255)
Dec 25 01:50:31 bbs zoq-appgen[135]: session from 198.51.100.24 ended: no finish (status 255)
Dec 25 01:50:27 bbs zoq-appgen[131]: session from 203.0.113.10 ended: idle (status 255)
LINES
cat >"$work/missed" <<'LINES'
Dec 25 01:50:25 bbs zoq-appgen[129]: session from local ended: no key (status 255)
Dec 25 01:50:26 bbs zoq-appgen[130]: session from unknown ended: no key (status 255)
Dec 25 01:50:27 bbs zoq-appgen[131]: session from 203.0.113.9 ended: quit (status 0)
Dec 25 01:50:27 bbs zoq-appgen[131]: session from 2001:db8::5 ended: quit (status 0), network 2001:db8::/64
2026-12-25T01:50:28.000000+00:00 bbs zoq-appgen[132]: application kept: kind MEM, handle DRX, inbox file DRX_MEM.APP, caller 203.0.113.9
Dec 25 01:50:29 bbs other[133]: session from 203.0.113.9 ended: no key (status 255)
LINES
# Every line of $work/matched taken by the filter FILTER, and none of $work/missed.
takes_just_the_matched() {
  local kind report lines want
  for kind in matched missed; do
    report=$(fail2ban-regex --print-all-"$kind" "$work/$kind" "$1" 2>&1) ||
      { echo "$report"; exit 1; }
    lines=$(wc -l <"$work/$kind")
    if [[ $kind == matched ]]; then want="$lines matched, 0 missed"; else want="0 matched, $lines missed"; fi
    grep -q "Lines: $lines lines, 0 ignored, $want" <<<"$report" ||
      { echo "$(basename "$1") on the $kind lines: want $want"; echo "$report"; exit 1; }
  done
}
filter=$source/contrib/fail2ban/filter.d/zoq-appgen.conf
takes_just_the_matched "$filter"
# The address or /64 each took (what fail2ban counts and bans), never a host name to look up.
took() {
  fail2ban-regex -v "$1" "$2" 2>&1 | sed -En 's/^\|  +([0-9a-f.:/]+)  .*[0-9]{4}$/\1/p' | sort | tr '\n' ' '
}
want="192.0.2.44 198.51.100.23 198.51.100.24 198.51.100.7 2001:db8:0:1::/64 2001:db8::/64 2001:db8::/64 203.0.113.10 203.0.113.9 "
[[ $(took "$work/matched" "$filter") == "$want" ]] ||
  { echo "the filter took: $(took "$work/matched" "$filter")"; echo "want: $want"; exit 1; }

# The flood filter: every kept application by its address, nothing else.
cat >"$work/matched" <<'LINES'
Dec 25 01:50:28 bbs zoq-appgen[132]: application kept: kind MEM, handle DRX, inbox file DRX_MEM.APP, caller 203.0.113.9
2026-12-25T01:50:29.000000+00:00 bbs zoq-appgen[133]: application kept: kind ANSI, handle Q-7, inbox file Q-7_ANSI-12.APP, caller 2001:db8::5, network 2001:db8::/64
Dec 25 01:50:29 bbs zoq-appgen[133]: application kept: kind MEM, handle Q-7, inbox file Q-7_MEM.APP, caller 2001:db8::6:0:0:1, network 2001:db8::/64
LINES
cat >"$work/missed" <<'LINES'
Dec 25 01:50:30 bbs zoq-appgen[134]: application kept: kind MEM, handle DRX, inbox file DRX_MEM.APP, caller local
Dec 25 01:50:31 bbs zoq-appgen[135]: session from 203.0.113.9 ended: no key (status 255)
Dec 25 01:50:32 bbs zoq-appgen[136]: application not kept in the inbox: kind MEM, run-time error 005, caller 203.0.113.9
Dec 25 01:50:33 bbs other[137]: application kept: kind MEM, handle DRX, inbox file DRX_MEM.APP, caller 203.0.113.9
LINES
flood=$source/contrib/fail2ban/filter.d/zoq-appgen-flood.conf
takes_just_the_matched "$flood"
want="2001:db8::/64 2001:db8::/64 203.0.113.9 "
[[ $(took "$work/matched" "$flood") == "$want" ]] ||
  { echo "the flood filter took: $(took "$work/matched" "$flood")"; echo "want: $want"; exit 1; }
echo "the filters take the no-key, no-choice, no-finish and idle lines, and the kept applications, and none of the others"
