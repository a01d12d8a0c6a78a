#!/usr/bin/env bash
# Desktop notices through a real session bus (dbus-run-session) and a small
# notification service: a minimized window's notice arrives with its
# summary and body and the program's desktop entry, the second replaces the
# first; an active window gives none; without a service, or without a bus,
# nothing breaks and the program ends as it should.
#   notify.sh PROBE SERVER
set -u
PROBE=$1 SERVER=$2
command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 77; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$WORK" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
SUMMARY='New mail from Zoë Quinn'
BODY=$'Café <tonight> & more\n2 new messages'

cat >"$WORK/session.sh" <<'INNER'
set -u
PROBE=$1 SERVER=$2 WORK=$3 SUMMARY=$4 BODY=$5
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# No service yet: the notice is handed to the bus, nothing hangs.
out=$(timeout 30 "$PROBE" minimized "$SUMMARY" "$BODY"); rc=$?
[ $rc -eq 0 ] || fail "without a service: exit status $rc"
[ "$out" = $'sent\nsent' ] || fail "without a service: $out"

"$SERVER" "$WORK/notices" &
server=$!
for _ in $(seq 100); do grep -q ready "$WORK/notices" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$WORK/notices" || { echo "FAIL: the service did not start"; exit 1; }

out=$(timeout 30 "$PROBE" minimized "$SUMMARY" "$BODY"); rc=$?
[ $rc -eq 0 ] && [ "$out" = $'sent\nsent' ] || fail "minimized: status $rc, $out"
got=$(grep -v ready "$WORK/notices")
first=$(printf '%s\n' "$got" | sed -n 1p)
second=$(printf '%s\n' "$got" | sed -n 2p)
want="Notice Probe|0|$SUMMARY|Café &lt;tonight&gt; &amp; more\\n2 new messages|org.corvane.NoticeProbe"
[ "$first" = "$want" ] || fail "the notice the service got: '$first', not '$want'"
case "$second" in
  "Notice Probe|41|$SUMMARY|again|org.corvane.NoticeProbe") ;;
  *) fail "the second notice does not replace the first: '$second'" ;;
esac

: >"$WORK/notices"
out=$(timeout 30 "$PROBE" active "$SUMMARY" "$BODY"); rc=$?
[ $rc -eq 0 ] && [ "$out" = $'not sent\nnot sent' ] || fail "active window: status $rc, $out"
[ -s "$WORK/notices" ] && fail "an active window's notice reached the service: $(cat "$WORK/notices")"
kill "$server"; wait "$server" 2>/dev/null
exit $failed
INNER

dbus-run-session -- bash "$WORK/session.sh" "$PROBE" "$SERVER" "$WORK" "$SUMMARY" "$BODY" || exit 1

# No session bus at all.
out=$(env DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus" timeout 30 "$PROBE" minimized "$SUMMARY" "$BODY"); rc=$?
[ $rc -eq 0 ] && [ "$out" = $'not sent\nnot sent' ] || { echo "FAIL: without a bus: status $rc, $out"; exit 1; }
exit 0
