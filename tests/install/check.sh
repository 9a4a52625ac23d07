#!/usr/bin/env bash
# What an installed zemblo gives others, checked from a finished build:
#  1. `cmake --install` into a temporary prefix; consumer.cc built against
#     it through find_package(quenlo) and through pkg-config, its output
#     compared with expected.txt; the man pages render without warnings;
#  2. the shared libquenlo (built in BUILD-shared): its SONAME, no export
#     outside namespace quenlo, the consumer linked to it;
#  3. the Debian package: built, installed (as root only), run, removed.
#
#   bash tests/install/check.sh BUILD
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$(cd "${1:?usage: check.sh BUILD}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$BUILD/CMakeCache.txt")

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

echo "-- static library, installed"
cmake --install "$BUILD" --prefix "$WORK/static" > /dev/null
consumer_cmake find_package "$WORK/static"
pc=$(find "$WORK/static" -name quenlo.pc)
[[ -n $pc ]] || fail "quenlo.pc not installed"
# shellcheck disable=SC2046  # the flags are words
"${CXX:-c++}" -std=c++17 -o "$WORK/pkg-config" "$HERE/consumer.cc" \
  $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs quenlo)
same_output pkg-config "$WORK/pkg-config"
# The public header must stand alone: nothing internal beside it.
[[ $(find "$WORK/static/include" -type f) == "$WORK/static/include/quenlo/quenlo.h" ]] ||
  fail "headers other than quenlo/quenlo.h installed"

for page in "$WORK"/static/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
done
echo "ok: man pages without warnings"

echo "-- shared library"
cmake -S "$ROOT" -B "$BUILD-shared" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=ON -DZEMBLO_BUILD_TOOL=OFF -DZEMBLO_BUILD_TESTS=OFF \
  -DZEMBLO_BUILD_BENCH=OFF > /dev/null
cmake --build "$BUILD-shared" --target quenlo_library > /dev/null
cmake --install "$BUILD-shared" --component library --prefix "$WORK/shared" > /dev/null
so=$(find "$WORK/shared" -name 'libquenlo.so.*.*')
[[ -n $so ]] || fail "no shared libquenlo installed"
objdump -p "$so" | grep -q 'SONAME *libquenlo\.so\.0$' || fail "SONAME is not libquenlo.so.0"
nm -DC --defined-only "$so" | cut -d' ' -f3- > "$WORK/exports"
if grep -v '^quenlo::' "$WORK/exports"; then fail "exported outside namespace quenlo (above)"; fi
echo "ok: $(wc -l < "$WORK/exports") exported symbols, all in namespace quenlo"
consumer_cmake find_package-shared "$WORK/shared"
objdump -p "$WORK/find_package-shared/consumer" | grep -q 'NEEDED *libquenlo\.so\.0$' ||
  fail "the consumer is not linked to libquenlo.so.0"

echo "-- Debian package"
cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/deb" > "$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log"; fail "cpack"; }
deb=$WORK/deb/zemblo_${VERSION}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "no Depends computed"
dpkg-deb -c "$deb" > "$WORK/contents"
grep -q ' \./usr/share/man/man1/quenlo\.1\.gz$' "$WORK/contents" || fail "no gzipped quenlo.1"
grep -q ' \./usr/share/doc/zemblo/copyright$' "$WORK/contents" || fail "no copyright file"
echo "ok: $(basename "$deb"), $(stat -c %s "$deb") bytes, Depends: $depends"
if [[ $EUID -ne 0 ]]; then
  echo "skipped: installing the package needs root"
elif dpkg-query -W -f='${Status}' zemblo 2>/dev/null | grep -q 'ok installed'; then
  echo "skipped: a zemblo package is installed already"
else
  trap 'dpkg -r zemblo > /dev/null 2>&1 || true; rm -rf "$WORK"' EXIT
  # Minimal images exclude man pages from packages: keep ours.
  dpkg --path-include='/usr/share/man/man1/*' -i "$deb" > /dev/null
  [[ $(/usr/bin/quenlo --version) == "quenlo $VERSION" ]] || fail "quenlo --version"
  [[ $(man -w quenlo) == /usr/share/man/man1/quenlo.1.gz ]] || fail "man -w quenlo: $(man -w quenlo)"
  # shellcheck disable=SC2046
  "${CXX:-c++}" -std=c++17 -o "$WORK/system" "$HERE/consumer.cc" $(pkg-config --cflags --libs quenlo)
  same_output package "$WORK/system"
  dpkg -r zemblo > /dev/null
  [[ ! -e /usr/bin/quenlo ]] || fail "dpkg -r left /usr/bin/quenlo"
  echo "ok: installed, ran quenlo --version, found its man page, removed"
fi
