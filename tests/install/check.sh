#!/usr/bin/env bash
# What an installed zemblo gives others, checked from a finished build:
#  1. `cmake --install` into a temporary prefix; consumer.cc built against
#     it through find_package(quenlo) and through pkg-config, its output
#     compared with expected.txt; the man pages render without warnings.
# The Release build with the shared libquenlo is the Debian packages':
# tests/packaging/debian_check.sh checks its interface against
# src/quenlo/abi.txt and its programs' hardening.
#
#   bash tests/install/check.sh BUILD
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$(cd "${1:?usage: check.sh BUILD}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

fail() {
  echo "install check: $*" >&2
  exit 1
}

same_output() {  # name program
  "$2" > "$WORK/$1.out" || fail "$1: the consumer failed"
  diff -u "$HERE/expected.txt" "$WORK/$1.out" || fail "$1: output differs"
  echo "ok: $1"
}

consumer_cmake() {  # name prefix
  cmake -S "$HERE" -B "$WORK/$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$2" > "$WORK/$1.log" || { cat "$WORK/$1.log"; fail "$1: configure"; }
  cmake --build "$WORK/$1" > "$WORK/$1.log" || { cat "$WORK/$1.log"; fail "$1: build"; }
  same_output "$1" "$WORK/$1/consumer"
}

consumer_pkg_config() {  # name [pkg-config path]
  # shellcheck disable=SC2046  # the flags are words
  "${CXX:-c++}" -std=c++17 -o "$WORK/$1" "$HERE/consumer.cc" \
    $(PKG_CONFIG_PATH=${2:-} pkg-config --cflags --libs quenlo)
  same_output "$1" "$WORK/$1"
}

echo "-- static library, installed"
cmake --install "$BUILD" --prefix "$WORK/static" > /dev/null
consumer_cmake find_package "$WORK/static"
[[ -f $WORK/static/lib/$MULTIARCH/libquenlo.a ]] || fail "libquenlo.a is not in lib/$MULTIARCH"
consumer_pkg_config pkg-config "$WORK/static/lib/$MULTIARCH/pkgconfig"
# The public header must stand alone: nothing internal beside it.
[[ $(find "$WORK/static/include" -type f) == "$WORK/static/include/quenlo/quenlo.h" ]] ||
  fail "headers other than quenlo/quenlo.h installed"
[[ -f $WORK/static/share/doc/zemblo/LICENSE ]] || fail "no LICENSE installed"

for page in "$WORK"/static/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
done
echo "ok: man pages without warnings"

