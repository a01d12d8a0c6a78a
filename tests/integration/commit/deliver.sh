#!/bin/sh
# Delivers messages into a mailbox one after another, as a delivery agent
# does, until the file STOP exists; the tag of each message delivered is
# written to LOG once its delivery has ended.
#   deliver.sh AGENT MAILBOX LOG STOP
# AGENT is
#   dotlockfile  under MAILBOX.lock, each message in two writes with a
#                pause between them, so that a half-delivered message can be
#                seen
#   procmail     procmail with a recipe that delivers to MAILBOX (locked
#                with MAILBOX.lock and fcntl, as procmail does)
#   getmail      getmail_mbox, which locks with fcntl only (as the user
#                nobody when run as root: it refuses to deliver as root)
# Every message has its own tag, AGENT-N, in its subject and in the first
# and last lines of its body ("Begin AGENT-N", "End AGENT-N"), and a body
# of N % 7 + 3 lines between them.
# getmail's parent can miss the end of its own delivering child (the
# child's end is announced before the parent waits for it, most often on a
# busy machine): it then says "waiting child pid N timed out" after a
# minute and fails, though the child ran to its end.  Such a tag goes to
# LOG.unsure instead (delivered once or not at all) and the loop goes on.

set -eu
agent=$1 mbox=$2 log=$3 stop=$4
msg=$(mktemp)
rc=$(mktemp)
err=$(mktemp)
trap 'rm -f "$msg" "$rc" "$err"' EXIT
printf 'LOCKSLEEP=1\n:0:\n$MBOX\n' >"$rc"
chmod 644 "$msg" "$rc"
n=0
while [ ! -e "$stop" ]; do
    n=$((n + 1))
    tag="$agent-$n"
    {
        [ "$agent" = getmail ] || echo "From $agent@example.org Mon Jan  6 10:00:00 2025"
        echo "From: Agent <$agent@example.org>"
        echo "Subject: delivered $tag"
        echo "Message-Id: <$tag@example.org>"
        echo
        echo "Begin $tag"
        i=0
        while [ $i -lt $((n % 7 + 3)) ]; do
            echo "Line $i of $tag, some words to fill it."
            i=$((i + 1))
        done
        echo "End $tag"
        echo
    } >"$msg"
    case $agent in
    dotlockfile)
        dotlockfile -p -r -1 -i 1 -P "$mbox.lock" \
            sh -c 'head -c 100 "$1" >>"$2"; sleep 0.01; tail -c +101 "$1" >>"$2"' sh "$msg" "$mbox"
        ;;
    procmail)
        procmail -m MBOX="$mbox" "$rc" <"$msg"
        ;;
    getmail)
        as=""
        [ "$(id -u)" != 0 ] || as="setpriv --reuid=65534 --regid=65534 --clear-groups"
        if ! SENDER=getmail@example.org $as getmail_mbox "$mbox" <"$msg" 2>"$err"; then
            cat "$err" >&2
            grep -q 'waiting child pid [0-9]* timed out' "$err" || exit 1
            echo "$tag" >>"$log.unsure"
            continue
        fi
        cat "$err" >&2
        ;;
    *)
        echo "deliver.sh: unknown agent $agent" >&2
        exit 2
        ;;
    esac
    echo "$tag" >>"$log"
    sleep "0.0$(($(od -An -N1 -tu1 /dev/urandom) % 5))"
done
