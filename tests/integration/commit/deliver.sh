#!/bin/sh
# Delivers messages into a mailbox one by one, as delivery agents do: under
# MAILBOX.lock, appending, each message in two writes with a pause between
# them so that a half-delivered message can be seen.
#   deliver.sh dotlockfile|procmail MAILBOX MESSAGE-FILE...
set -eu
mode=$1
mbox=$2
shift 2
rc=$(mktemp)
trap 'rm -f "$rc"' EXIT
printf 'LOCKSLEEP=1\n:0:\n$MBOX\n' >"$rc"
for msg; do
    case $mode in
    dotlockfile)
        dotlockfile -p -r -1 -i 1 -P "$mbox.lock" \
            sh -c 'head -c 100 "$1" >>"$2"; sleep 0.01; tail -c +101 "$1" >>"$2"' sh "$msg" "$mbox"
        ;;
    procmail)
        procmail -m MBOX="$mbox" "$rc" <"$msg"
        ;;
    *)
        echo "deliver.sh: unknown mode $mode" >&2
        exit 2
        ;;
    esac
    sleep "0.0$(($(od -An -N1 -tu1 /dev/urandom) % 5))"
done
