#!/bin/sh
# Runs a command in a file system with little room: a tmpfs of SIZE mounted
# over DIR in a mount namespace of its own.  The files of FIXTURE are copied
# in first; afterwards everything in DIR is copied out to OUT, which the
# caller can see (the tmpfs goes with the namespace).  Needs root.
#   in_small_fs.sh SIZE DIR FIXTURE OUT COMMAND ARGS...
set -eu
size=$1 dir=$2 fixture=$3 out=$4
shift 4
exec unshare -m sh -eu -c '
    size=$1 dir=$2 fixture=$3 out=$4
    shift 4
    mount --make-rprivate / 2>/dev/null || true
    mount -t tmpfs -o "size=$size" tmpfs "$dir"
    cp -p "$fixture"/. "$dir"/ -R
    status=0
    "$@" || status=$?
    cp -pR "$dir"/. "$out"/
    exit $status
' sh "$size" "$dir" "$fixture" "$out" "$@"
