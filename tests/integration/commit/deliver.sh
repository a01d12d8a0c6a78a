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
set -eu
agent=$1 mbox=$2 log=$3 stop=$4
msg=$(mktemp)
rc=$(mktemp)
trap 'rm -f "$msg" "$rc"' EXIT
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
        if [ "$(id -u)" = 0 ]; then
            SENDER=getmail@example.org setpriv --reuid=65534 --regid=65534 --clear-groups getmail_mbox "$mbox" <"$msg"
        else
            SENDER=getmail@example.org getmail_mbox "$mbox" <"$msg"
        fi
        ;;
    *)
        echo "deliver.sh: unknown agent $agent" >&2
        exit 2
        ;;
    esac
    echo "$tag" >>"$log"
    sleep "0.0$(($(od -An -N1 -tu1 /dev/urandom) % 5))"
done
