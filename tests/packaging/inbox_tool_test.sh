#!/usr/bin/env bash
# inbox_tool_test.sh BUILD SOURCE: zoq-inbox lists, shows, archives and tells as its manual
# says, on an inbox made of the fixtures' applications.
set -euo pipefail
tool=$1/zoq-inbox
fixtures=$2/tests/fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

inbox=$work/state/inbox
mkdir -p "$inbox" "$work/state/archive"
cp "$fixtures/member_numbered.app" "$inbox/DRX_MEM.APP"
cp "$fixtures/artist_numbered.app" "$inbox/Q-7_ANSI.APP"
cp "$fixtures/distro_site_numbered.app" "$inbox/DRX_DIST-2.APP"
echo partial >"$inbox/DRX_MEM.APP.tmp0a1b2c"   # a copy being written
echo mine >"$inbox/notes.txt"                   # the sysop's own
touch -d '2026-12-24 10:00' "$inbox/DRX_MEM.APP"
touch -d '2026-12-24 11:30' "$inbox/Q-7_ANSI.APP"
touch -d '2026-12-25 09:15' "$inbox/DRX_DIST-2.APP"

# list: newest first, the applications only, each with its kind, handle and size.
list=$(TZ=UTC "$tool" --inbox "$inbox")
expected=$(printf '%-16s  %-11s  %-32s  %-8s  %6s  %s\n' when kind handle state bytes file \
  "2026-12-25 09:15" "distro site" DRX new "$(stat -c %s "$inbox/DRX_DIST-2.APP")" DRX_DIST-2.APP \
  "2026-12-24 11:30" artist Q-7 new "$(stat -c %s "$inbox/Q-7_ANSI.APP")" Q-7_ANSI.APP \
  "2026-12-24 10:00" member DRX new "$(stat -c %s "$inbox/DRX_MEM.APP")" DRX_MEM.APP)
[[ $list == "$expected" ]] || fail "list gave:"$'\n'"$list"$'\n'"not:"$'\n'"$expected"
[[ $(TZ=UTC "$tool" --inbox="$inbox" list) == "$list" ]] || fail "list is not the default"

# show: in UTF-8 where the locale says so, else the bytes as they are; CR LF as LF.
LC_ALL=C.UTF-8 "$tool" --inbox "$inbox" show DRX_MEM.APP >"$work/shown"
# iconv's table keeps 10h a control character; on screen, and so here, it is the arrow.
tr -d '\r' <"$inbox/DRX_MEM.APP" | iconv -f CP437 -t UTF-8 |
  sed "s/$(printf '\020')/$(printf '\342\226\272')/g" | cmp - "$work/shown" ||
  fail "show in UTF-8 is not the file decoded"
LC_ALL=C "$tool" --inbox "$inbox" show DRX_MEM.APP |
  cmp - <(tr -d '\r' <"$inbox/DRX_MEM.APP" | tr '\000-\011\013-\037\177-\377' '?') ||
  fail "show in the C locale is not the file's ASCII, each other byte a ?"
# Every byte a caller could type, in every kind of locale: nothing reaches the sysop's terminal
# as a control character (C0 but the line end, DEL, C1: 9Bh is CSI to a terminal that takes
# 8-bit controls), and what the locale can show is shown.
locales=$work/locales
mkdir -p "$locales"
localedef -i en_US -f ISO-8859-1 "$locales/en_US.ISO-8859-1" 2>/dev/null ||
  fail "no ISO-8859-1 locale could be made (the locales package)"
printf 'C1\2332J\2331;31mRED\r\n' >"$inbox/C1_MEM.APP"
printf "$(printf '\\%03o' $(seq 0 255))" >"$inbox/ALL_MEM.APP"
for locale in C C.UTF-8 en_US.ISO-8859-1; do
  for name in C1_MEM.APP ALL_MEM.APP; do
    LOCPATH=$locales LC_ALL=$locale "$tool" --inbox "$inbox" show "$name" >"$work/shown.$locale" ||
      fail "show $name in $locale"
    if [[ $locale == C.UTF-8 ]]; then
      iconv -f UTF-8 -t UTF-32LE <"$work/shown.$locale" >/dev/null || fail "show in UTF-8 is no UTF-8"
      LC_ALL=C.UTF-8 grep -q -P '[\x{00}-\x{09}\x{0B}-\x{1F}\x{7F}-\x{9F}]' "$work/shown.$locale" &&
        fail "show $name in $locale sent a control character"
    else
      LC_ALL=C grep -q -P '[\x00-\x09\x0B-\x1F\x7F-\x9F]' "$work/shown.$locale" &&
        fail "show $name in $locale sent a control byte"
    fi
  done
done
# What Latin-1 has of code page 437 is shown as itself: 80h is Ç, E1h is ß; the C locale ASCII.
printf '\200\341x\r\n' >"$inbox/L1_MEM.APP"
[[ $(LOCPATH=$locales LC_ALL=en_US.ISO-8859-1 "$tool" --inbox "$inbox" show L1_MEM.APP |
     od -An -tx1 | tr -d ' \n') == c7df780a ]] || fail "Latin-1 does not show Ç and ß"
[[ $(LC_ALL=C "$tool" --inbox "$inbox" show L1_MEM.APP) == "??x" ]] || fail "C is not ASCII"
printf 'x\r\n' >"$inbox/$(printf 'N\233x')_MEM.APP"
LC_ALL=C "$tool" --inbox "$inbox" | LC_ALL=C grep -q -P '[\x80-\xFF]' && fail "list sent a C1 byte"
rm "$inbox/C1_MEM.APP" "$inbox/ALL_MEM.APP" "$inbox/L1_MEM.APP" "$inbox/$(printf 'N\233x')_MEM.APP"
printf 'x\033[2Jy\r\n' >"$inbox/ESC_MEM.APP"
[[ $(LC_ALL=C "$tool" --inbox "$inbox" show ESC_MEM.APP) == "x?[2Jy" ]] ||
  fail "a control character reached the terminal"
[[ $(LC_ALL=C.UTF-8 "$tool" --inbox "$inbox" show ESC_MEM.APP) == "x←[2Jy" ]] ||
  fail "ESC is not CP437's arrow"
rm "$inbox/ESC_MEM.APP"

status_of() { set +e; "$@" >/dev/null 2>"$work/err"; local s=$?; set -e; echo "$s"; }

# Decisions: kept beside the inbox, in list's state column, and under show; the filters.
files() { TZ=UTC "$tool" --inbox "$inbox" list "$@" | tail -n +2 | awk '{ print $NF ":" $(NF-2) }' | tr '\n' ' '; }
"$tool" --inbox "$inbox" accept DRX_MEM.APP --note "Welcome aboard." >/dev/null
"$tool" --inbox "$inbox" reject --note="" Q-7_ANSI.APP >/dev/null
[[ $(files) == "DRX_DIST-2.APP:new Q-7_ANSI.APP:rejected DRX_MEM.APP:accepted " ]] || fail "states: $(files)"
[[ $(files --new) == "DRX_DIST-2.APP:new " ]] || fail "--new: $(files --new)"
[[ $(files --kind member) == "DRX_MEM.APP:accepted " && $(files --kind=ANSI) == "Q-7_ANSI.APP:rejected " &&
   $(files --kind "distro site") == "DRX_DIST-2.APP:new " ]] || fail "--kind"
[[ $(files --since 2026-12-25) == "DRX_DIST-2.APP:new " ]] || fail "--since: $(files --since 2026-12-25)"
shown=$(LC_ALL=C.UTF-8 "$tool" --inbox "$inbox" show DRX_MEM.APP | tail -2)
[[ $shown == "-- accepted by $(id -un) on "*$'\n'"note: Welcome aboard." ]] || fail "show: $shown"
[[ $(stat -c %a "$inbox/.decisions") == 750 && $(stat -c %a "$inbox/.decisions/"*.decision | sort -u) == 640 ]] ||
  fail "the decisions are not the inbox's group's alone: $(stat -c '%a %n' "$inbox/.decisions" "$inbox/.decisions/"*)"
long=$(printf 'x%.0s' $(seq 201))
for case in "64 accept" "64 accept a b" "64 accept ../inbox/DRX_MEM.APP" "66 accept NONE_MEM.APP" \
            "64 reject DRX_MEM.APP --note $long" "64 list --since 2026-13-01" "64 list --since=yesterday" \
            "64 prune" "64 prune DRX_MEM.APP --before 2026-12-01" "64 review DRX_MEM.APP" "64 list --new=x"; do
  read -r want args <<<"$case"
  # shellcheck disable=SC2086 # the case's words
  have=$(status_of "$tool" --inbox "$inbox" $args)
  [[ $have == "$want" && $(wc -l <"$work/err") -eq 1 ]] || fail "zoq-inbox $args: status $have, not $want: $(cat "$work/err")"
done
[[ $(files) == "DRX_DIST-2.APP:new Q-7_ANSI.APP:rejected DRX_MEM.APP:accepted " ]] || fail "a refusal changed a state"
# What a sysop's command line cannot be made to reach: a link in the inbox to a file outside
# it is not followed, and archive takes an application's name, never a path.
mkdir -p "$work/elsewhere"
echo "secret" >"$work/elsewhere/X_MEM.APP"
ln -s "$work/elsewhere/X_MEM.APP" "$inbox/LINK_MEM.APP"
[[ $(status_of "$tool" --inbox "$inbox" show LINK_MEM.APP) == 66 ]] || fail "show followed a link"
"$tool" --inbox "$inbox" show LINK_MEM.APP 2>/dev/null | grep -q secret && fail "show read through a link"
"$tool" --inbox "$inbox" | grep -q LINK_MEM.APP && fail "list shows a link"
[[ $(status_of "$tool" --inbox "$inbox" archive ../elsewhere/X_MEM.APP) == 64 ]] ||
  fail "archive took a path"
[[ -e $work/elsewhere/X_MEM.APP && ! -e $work/state/archive/X_MEM.APP ]] || fail "archive moved a file outside"
rm "$inbox/LINK_MEM.APP"
for case in "64 show ../inbox/DRX_MEM.APP" "64 show" "64 show a b" "66 show NONE_MEM.APP" \
            "64 frobnicate" "64 list DRX_MEM.APP" "64 --frobnicate" "64 archive notes.txt" \
            "64 tell" "0 --help" "0 --version" "64 --help=x"; do
  read -r want args <<<"$case"
  # shellcheck disable=SC2086 # the case's words
  have=$(status_of "$tool" --inbox "$inbox" $args)
  [[ $have == "$want" ]] || fail "zoq-inbox $args: status $have, not $want"
  [[ $want == 0 || $(wc -l <"$work/err") -eq 1 ]] || fail "zoq-inbox $args: not one line"
done
[[ $(status_of "$tool" --help --bogus) == 64 ]] || fail "--help answered a bad command line"
[[ $(status_of sh -c "'$tool' --help >/dev/full") == 1 ]] || fail "--help to a full disk is not 1"
[[ $("$tool" --version) == "zoq-inbox "* ]] || fail "--version"
[[ $(status_of "$tool" --inbox "$work/none") == 66 ]] || fail "a missing inbox is not 66"

# tell: each application once, oldest first, with its path as the one argument; a command
# that fails is run for it again the next time.
cat >"$work/hear" <<'HEAR'
#!/bin/sh
[ ! -e "${0%/*}/refuse" ] || exit 1
printf '%s|%s\n' "$#" "$1" >>"${0%/*}/heard"
HEAR
chmod 755 "$work/hear"
"$tool" --inbox "$inbox" tell "$work/hear"
# The applications oldest first, then each decision (its file beside the inbox).
expected=$(printf '1|%s\n' "$inbox/DRX_MEM.APP" "$inbox/Q-7_ANSI.APP" "$inbox/DRX_DIST-2.APP")
decisions=$(for name in DRX_MEM.APP Q-7_ANSI.APP; do
              printf '1|%s\n' "$inbox/.decisions/$(stat -c %i.%Y "$inbox/$name").0.decision"; done | sort)
[[ $(head -3 "$work/heard") == "$expected" && $(tail -n +4 "$work/heard" | sort) == "$decisions" ]] ||
  fail "the first tell: $(cat "$work/heard")"
expected=$(cat "$work/heard")
"$tool" --inbox "$inbox" tell "$work/hear"
[[ $(cat "$work/heard") == "$expected" ]] || fail "a second tell told again"
cp "$fixtures/courier_numbered.app" "$inbox/Dan \$(id)_COUR.APP"
touch "$work/refuse"
[[ $(status_of "$tool" --inbox "$inbox" tell "$work/hear") == 1 ]] || fail "a failed command is not 1"
rm "$work/refuse"
"$tool" --inbox "$inbox" tell "$work/hear"
[[ $(tail -1 "$work/heard") == "1|$inbox/Dan \$(id)_COUR.APP" ]] ||
  fail "the new one, told after its command failed once: $(tail -1 "$work/heard")"

# archive: moved beside the inbox, nothing there replaced.
cp "$fixtures/member_empty.app" "$work/state/archive/DRX_MEM.APP"
"$tool" --inbox "$inbox" archive DRX_MEM.APP -- Q-7_ANSI.APP >/dev/null
[[ ! -e $inbox/DRX_MEM.APP && ! -e $inbox/Q-7_ANSI.APP ]] || fail "archive left them"
cmp "$work/state/archive/DRX_MEM.APP" "$fixtures/member_empty.app" || fail "archive replaced one"
cmp "$work/state/archive/DRX_MEM-2.APP" "$fixtures/member_numbered.app" || fail "no DRX_MEM-2.APP"
cmp "$work/state/archive/Q-7_ANSI.APP" "$fixtures/artist_numbered.app" || fail "no Q-7_ANSI.APP"
[[ $(status_of "$tool" --inbox "$inbox" archive DRX_MEM.APP) == 66 ]] || fail "archiving a gone one"
# What tell keeps is the inbox's: the next tell forgets the archived names, tells nobody.
before=$(wc -l <"$work/heard")
"$tool" --inbox "$inbox" tell "$work/hear"
[[ $(wc -l <"$work/heard") == "$before" ]] || fail "tell told again after an archive"
[[ $(grep -v '^decision ' "$work/state/inbox.told" | cut -d' ' -f2- | sort) == $(printf '%s\n' "DRX_DIST-2.APP" "Dan \$(id)_COUR.APP") ]] ||
  fail "tell keeps: $(cat "$work/state/inbox.told")"
# By identity, not by name: a name the archive freed and a new application took is told, and
# so is one put in place of a told one under its name.
cp "$fixtures/member_empty.app" "$inbox/DRX_MEM.APP"
"$tool" --inbox "$inbox" tell "$work/hear"
[[ $(tail -1 "$work/heard") == "1|$inbox/DRX_MEM.APP" ]] || fail "a reused name was not told"
cp "$fixtures/member_numbered.app" "$inbox/DRX_MEM.APP.new" && mv "$inbox/DRX_MEM.APP.new" "$inbox/DRX_MEM.APP"
before=$(wc -l <"$work/heard")
"$tool" --inbox "$inbox" tell "$work/hear"
[[ $(wc -l <"$work/heard") == $((before + 1)) ]] || fail "an application put in a told one's place was not told"
# What comes while a run tells is told in that run: the command itself brings two more.
cat >"$work/bring" <<BRING
#!/bin/sh
printf '%s\n' "\$1" >>"$work/brought"
[ -e "$inbox/NEW_MEM.APP" ] || { cp "$fixtures/member_numbered.app" "$inbox/NEW_MEM.APP"; cp "$fixtures/artist_numbered.app" "$inbox/NEW_ANSI.APP"; }
BRING
chmod 755 "$work/bring"
rm -f "$work/state/inbox.told"
"$tool" --inbox "$inbox" tell "$work/bring"
[[ $(grep -v '\.decision$' "$work/brought" | sort) == $(find "$inbox" -name '*.APP' | sort) ]] ||
  fail "what came meanwhile was not told in the same run: $(cat "$work/brought")"
[[ $(sort "$work/brought" | uniq -d) == "" ]] || fail "one was told twice"
# An earlier version's record (names alone) counts: an upgrade tells nothing again.
find "$inbox" -name '*.APP' -printf '%f\n' >"$work/state/inbox.told"
: >"$work/brought"
"$tool" --inbox "$inbox" tell "$work/bring"
[[ $(grep -vc '\.decision$' "$work/brought") == 0 ]] || fail "an earlier record told again: $(cat "$work/brought")"
# prune: the archived ones that came before the date go, with their decisions; none other.
decided=$(find "$inbox/.decisions" -name '*.decision' | wc -l)
pruned=$("$tool" --inbox "$inbox" prune --before 2026-12-25)
[[ $pruned == "removed $work/state/archive/Q-7_ANSI.APP"$'\n'"removed $work/state/archive/DRX_MEM-2.APP" &&
   -e $work/state/archive/DRX_MEM.APP ]] || fail "prune: $pruned"
[[ $(find "$inbox/.decisions" -name '*.decision' | wc -l) == $((decided - 2)) ]] ||
  fail "prune left the pruned ones' decisions"
echo "zoq-inbox ok"
