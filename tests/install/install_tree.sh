#!/usr/bin/env bash
# install_tree.sh BUILD SOURCE: installs BUILD into a fresh prefix with
# `cmake --install` and checks the tree (check_tree.sh).
set -euo pipefail
BUILD="$1" SOURCE="$2"
PREFIX="$(mktemp -d)"
trap 'rm -rf "$PREFIX"' EXIT
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
exec "$(dirname "$0")/check_tree.sh" "$PREFIX" "$SOURCE"
