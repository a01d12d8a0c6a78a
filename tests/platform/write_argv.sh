#!/bin/sh
# Writes its arguments, one a line, to the file named by ARGV_OUT.
out="$ARGV_OUT"
: > "$out.tmp"
for a in "$@"; do printf '%s\n' "$a" >> "$out.tmp"; done
mv "$out.tmp" "$out"
