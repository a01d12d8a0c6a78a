#!/bin/sh
# Runs a command with DIR read-only: DIR bound over itself read-only in a
# mount namespace of its own, so that not even root can create a file in
# it.  The files stay visible, unchanged, to the caller.  Needs root.
#   in_readonly_dir.sh DIR COMMAND ARGS...
set -eu
dir=$1
shift
exec unshare -m sh -eu -c '
    dir=$1
    shift
    mount --make-rprivate / 2>/dev/null || true
    mount --bind "$dir" "$dir"
    mount -o remount,bind,ro "$dir"
    exec "$@"
' sh "$dir" "$@"
