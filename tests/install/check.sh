#!/usr/bin/env bash
# What an installed zemblo gives others, checked from a finished build:
#  1. `cmake --install` into a temporary prefix; consumer.cc built against
#     it through find_package(quenlo) and through pkg-config, its output
#     compared with expected.txt; the man pages render without warnings;
#  2. the README's Release build with the shared libquenlo (in
#     BUILD-shared): its SONAME and exports against src/quenlo/abi.txt,
#     no exported object sized by a table's rows, the consumer linked to
#     it, hardening-check on its programs and library.
# The Debian packages have a check of their own,
# tests/packaging/debian_check.sh.
#
#   bash tests/install/check.sh BUILD
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$(cd "${1:?usage: check.sh BUILD}" && pwd)
SHARED=$BUILD-shared
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
SOVERSION=$(sed -n 's/^soname libquenlo\.so\.//p' "$ROOT/src/quenlo/abi.txt")
: "${SOVERSION:?no soname line in src/quenlo/abi.txt}"
SONAME=libquenlo.so.$SOVERSION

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

# The README's Release build with the shared library; BUILD_DIR SOURCE_DIR.
release_shared() {
  cmake -S "$2" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DZEMBLO_BUILD_TESTS=OFF -DZEMBLO_BUILD_BENCH=OFF > /dev/null
  cmake --build "$1" > "$WORK/build.log" 2>&1 || { cat "$WORK/build.log"; fail "build in $1"; }
  if grep -q 'warning:' "$WORK/build.log"; then
    cat "$WORK/build.log"
    fail "the Release build warns (above)"
  fi
}

# The exports of a shared library in the form of src/quenlo/abi.txt.
abi_of() {
  echo "soname $(objdump -p "$1" | awk '$1 == "SONAME" { print $2 }')"
  nm -DC --defined-only -S "$1" | while read -r _ size type name; do
    case $type in
      [TtWi]) echo "function $name" ;;
      *) echo "object $name $((16#$size))" ;;
    esac
  done | LC_ALL=C sort -u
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

echo "-- the Release build with the shared library"
release_shared "$SHARED" "$ROOT"
echo "ok: built without a compiler warning"
cmake --install "$SHARED" --component library --prefix "$WORK/shared" > /dev/null
cmake --install "$SHARED" --component runtime --prefix "$WORK/shared" > /dev/null
so=$(find "$WORK/shared" -name 'libquenlo.so.*.*')
[[ -n $so ]] || fail "no shared libquenlo installed"
abi_of "$so" > "$WORK/abi.txt"
if ! diff -u <(grep -v '^#' "$ROOT/src/quenlo/abi.txt") "$WORK/abi.txt"; then
  fail "the shared library's interface differs from src/quenlo/abi.txt (above): read that file's rule"
fi
echo "ok: $(grep -c '^function\|^object' "$WORK/abi.txt") exports and the SONAME as src/quenlo/abi.txt says"
# A program copies each exported object it reads as it stood at its link:
# a table's rows must reach it through a view, never as an object of
# theirs, or a row added would break every program built before.
view=$((2 * $(getconf LONG_BIT) / 8))
awk -v view="$view" '$1 == "object" && $NF > view { print; big = 1 } END { exit big }' \
  "$WORK/abi.txt" || fail "exported objects larger than a view (above)"
echo "ok: no exported object larger than a view ($view bytes)"
consumer_cmake find_package-shared "$WORK/shared"
objdump -p "$WORK/find_package-shared/consumer" |
  awk -v soname="$SONAME" '$1 == "NEEDED" && $2 == soname { found = 1 } END { exit !found }' ||
  fail "the consumer is not linked to $SONAME"

# Debian's flags reach every compiler call; hardening-check then finds
# their marks in what was built. Two of its checks cannot pass here and
# are left out: no call in these programs is one that fortification can
# check (so none becomes __*_chk), and Debian 12's C start files carry no
# CET marking, so the linker marks no program (Debian's own neither).
flags=$(grep -rhoE --include=build.ninja \
  -e '-D_FORTIFY_SOURCE=2|-fstack-protector-strong|-fstack-clash-protection|-fcf-protection' \
  "$SHARED" | sort -u | wc -l)
[[ $flags -eq 4 ]] || fail "the hardening flags are not all in the Release build"
for program in "$SHARED/src/zemblo/zemblo" "$SHARED/src/quenlo_cli/quenlo" "$so"; do
  hardening-check --nofortify --nocfprotection "$program" ||
    fail "hardening-check $(basename "$program")"
done
