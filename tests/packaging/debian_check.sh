#!/usr/bin/env bash
# The Debian packages as a distribution builds them, from debian/:
#  1. debian/changelog's version is the project's and CHANGELOG.md's newest
#     release, of the same day; the library package is named after the
#     SONAME of src/quenlo/abi.txt;
#  2. dpkg-buildpackage from a clean copy of the last commit (git archive
#     HEAD): the source package and the binaries; their contents; lintian
#     on the .changes, no error or warning (every finding is printed);
#     the build without a compiler warning, the library's SONAME and
#     exports as src/quenlo/abi.txt says (no object sized by a table's
#     rows), hardening-check on the programs and the library;
#  3. as root: the packages installed, used and removed; then the
#     autopkgtests of debian/tests, with the null server;
#  4. reproducibility: the same commit built once more, in another folder
#     and beside steps 2 and 3, gives the same .deb files byte for byte
#     (the time stamps are debian/changelog's, as dpkg-buildpackage sets
#     SOURCE_DATE_EPOCH itself).
#
#   bash tests/packaging/debian_check.sh
#   bash tests/packaging/debian_check.sh --later DIR    steps 1 to 3; the
#                   second build goes on in DIR, at the lowest priority,
#   bash tests/packaging/debian_check.sh --compare DIR  until this waits
#                   for it and does step 4.
# CI runs other steps between the two, so that the second build takes
# the CPU they leave idle. A commit is checked, not the working tree:
# commit first.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
MODE=${1:-}
STATE=
case $MODE in
  "") ;;
  --later | --compare) STATE=${2:?"usage: $0 [--later|--compare DIR]"} ;;
  *) echo "usage: $0 [--later|--compare DIR]" >&2; exit 2 ;;
esac
WORK=$(mktemp -d)
ELSEWHERE_PID=
cleanup() {
  [[ -z $ELSEWHERE_PID ]] || kill -- "-$ELSEWHERE_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
# Both builds take their time stamps from debian/changelog alone.
unset SOURCE_DATE_EPOCH
DEB_BUILD_OPTIONS="parallel=$(nproc) nocheck"
export DEB_BUILD_OPTIONS
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
ARCH=$(dpkg --print-architecture)

fail() {
  echo "debian check: $*" >&2
  exit 1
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

# Step 4: the packages in A and those the build in B made, the same.
compare() {  # A B
  echo "-- reproducibility: the second build, in another folder"
  # Not always this shell's child: its end is the status file it leaves.
  while [[ ! -f $2/status ]]; do
    kill -0 "$(cat "$2/pid")" 2>/dev/null || break
    sleep 2
  done
  ELSEWHERE_PID=
  [[ -f $2/status ]] || fail "the second dpkg-buildpackage ended without its status"
  [[ $(cat "$2/status") == 0 ]] || { tail -n 40 "$2/build.log"; fail "the second dpkg-buildpackage (above)"; }
  local count=0 one other others
  for one in "$1"/*.deb; do
    other=$2/$(basename "$one")
    [[ -f $other ]] || fail "the second build made no $(basename "$one")"
    cmp "$one" "$other" || fail "$(basename "$one") differs between two builds of the same commit"
    count=$((count + 1))
  done
  others=("$2"/*.deb)
  [[ ${#others[@]} -eq $count ]] || fail "the second build made other packages"
  echo "ok: the same $count packages, byte for byte: $(cd "$1" && sha256sum -- *.deb |
    awk '{ printf "%s %.12s  ", $2, $1 }')"
}

if [[ $MODE == --compare ]]; then
  [[ -f $STATE/other/place/pid ]] ||
    fail "$STATE: no second build (debian_check.sh --later $STATE first)"
  trap 'cleanup; rm -rf "$STATE"' EXIT
  ELSEWHERE_PID=$(cat "$STATE/other/place/pid")
  compare "$STATE/a" "$STATE/other/place"
  exit 0
fi

echo "-- versions"
cd "$ROOT"
VERSION=$(sed -n 's/^project([a-z]* VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[[ -n $VERSION ]] || fail "no project(... VERSION ...) in CMakeLists.txt"
DEB_VERSION=$(dpkg-parsechangelog -SVersion)
[[ $DEB_VERSION == "$VERSION" ]] ||
  fail "debian/changelog's newest entry is $DEB_VERSION, the project's version $VERSION:" \
    "add a debian/changelog entry (dch -v $VERSION) when the version changes"
released=$(sed -n 's/^## \([0-9.]*\) (\([0-9-]*\))$/\1 \2/p' CHANGELOG.md | head -n 1)
[[ $released == "$VERSION $(date -u +%F -d "$(dpkg-parsechangelog -SDate)")" ]] ||
  fail "CHANGELOG.md's newest release is \"$released\"; debian/changelog's" \
    "$DEB_VERSION of $(dpkg-parsechangelog -SDate)"
SOVERSION=$(sed -n 's/^soname libquenlo\.so\.//p' src/quenlo/abi.txt)
RUNTIME=libquenlo$SOVERSION
grep -qx "Package: $RUNTIME" debian/control || fail "debian/control: no package $RUNTIME"
[[ -f debian/$RUNTIME.symbols && $(head -n 1 "debian/$RUNTIME.symbols") == \
  "libquenlo.so.$SOVERSION $RUNTIME #MINVER#" ]] || fail "debian/$RUNTIME.symbols: not for $RUNTIME"
echo "ok: $VERSION in CMakeLists.txt, CHANGELOG.md and debian/changelog; $RUNTIME"

# A clean copy of the last commit in TOP/NAME; its build's log in TOP.
build() {  # TOP NAME
  mkdir -p "$1/$2"
  git -C "$ROOT" archive HEAD | tar -x -C "$1/$2"
  (cd "$1/$2" && dpkg-buildpackage -us -uc) > "$1/build.log" 2>&1
}

# The second build starts at once, at a lower priority, in a folder of
# another name and depth: it overlaps lintian and the tests of the first
# (and with --later, what CI runs next).
echo "-- dpkg-buildpackage, twice (the second in the background)"
if [[ -n $STATE ]]; then
  rm -rf "$STATE"
  B=$STATE/other/place
  priority=19
else
  B=$WORK/b/other/place
  priority=10
fi
mkdir -p "$B"
export ROOT
export -f build
# Its own process group, which an early exit ends as a whole.
# shellcheck disable=SC2016  # expanded by that bash
setsid nice -n "$priority" bash -c 'status=0; build "$1" src || status=$?; echo $status > "$1/status"' \
  _ "$B" > /dev/null 2>&1 &
ELSEWHERE_PID=$!
echo "$ELSEWHERE_PID" > "$B/pid"
if ! build "$WORK/a" zemblo; then
  tail -n 40 "$WORK/a/build.log"
  fail "dpkg-buildpackage (above)"
fi
A=$WORK/a
CHANGES=$A/zemblo_${VERSION}_$ARCH.changes
[[ -f $CHANGES && -f $A/zemblo_$VERSION.dsc ]] || fail "no .changes or .dsc"
deb() { echo "$A/$1_${VERSION}_$ARCH.deb"; }
for name in zemblo "$RUNTIME" libquenlo-dev; do
  [[ -f $(deb "$name") ]] || fail "no $(basename "$(deb "$name")")"
done
echo "ok: $(cd "$A" && echo *.dsc *.deb)"

contains() {  # DEB PATH...: each path in the package
  dpkg-deb -c "$1" | awk '{ print $6 }' > "$WORK/contents"
  for path in "${@:2}"; do
    grep -qxF "./$path" "$WORK/contents" || fail "$(basename "$1"): no /$path"
  done
}
contains "$(deb zemblo)" usr/bin/zemblo usr/bin/quenlo usr/share/man/man1/quenlo.1.gz \
  usr/share/man/man1/zemblo.1.gz usr/share/doc/zemblo/copyright
contains "$(deb libquenlo-dev)" usr/include/quenlo/quenlo.h \
  "usr/lib/$MULTIARCH/libquenlo.so" "usr/lib/$MULTIARCH/pkgconfig/quenlo.pc" \
  "usr/lib/$MULTIARCH/cmake/quenlo/quenloConfig.cmake"
contains "$(deb "$RUNTIME")" "usr/lib/$MULTIARCH/libquenlo.so.$SOVERSION" \
  "usr/share/doc/$RUNTIME/copyright"
[[ $(dpkg-deb -f "$(deb zemblo)" Depends) == *libcurl* ]] || fail "zemblo: no Depends computed"
[[ $(dpkg-deb -f "$(deb libquenlo-dev)" Depends) == "$RUNTIME (= $VERSION)" ]] ||
  fail "libquenlo-dev does not depend on its $RUNTIME"
dpkg-deb -e "$(deb "$RUNTIME")" "$WORK/control"
[[ $(cat "$WORK/control/shlibs") == "libquenlo $SOVERSION $RUNTIME (>= $VERSION)" ]] ||
  fail "$RUNTIME's shlibs: $(cat "$WORK/control/shlibs")"
[[ -s $WORK/control/symbols ]] || fail "$RUNTIME: no symbols file"
grep -qx 'activate-noawait ldconfig' "$WORK/control/triggers" || fail "$RUNTIME: no ldconfig trigger"
echo "ok: contents, dependencies, shlibs, symbols and trigger"

echo "-- the packaged library's interface, the programs' hardening"
# The compiler, for all the package build says besides.
if grep -E '^[^ ]+:[0-9]+:[0-9]+: warning:' "$A/build.log"; then
  fail "the package build warns (above)"
fi
dpkg-deb -x "$(deb "$RUNTIME")" "$WORK/root"
dpkg-deb -x "$(deb zemblo)" "$WORK/root"
so=$(readlink -f "$WORK/root/usr/lib/$MULTIARCH/libquenlo.so.$SOVERSION")
[[ -f $so ]] || fail "$RUNTIME holds no libquenlo.so.$SOVERSION"
abi_of "$so" > "$WORK/abi.txt"
if ! diff -u <(grep -v '^#' src/quenlo/abi.txt) "$WORK/abi.txt"; then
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
# Debian's flags reach every compiler call; hardening-check then finds
# their marks in what was built. Two of its checks cannot pass here and
# are left out: no call in these programs is one that fortification can
# check (so none becomes __*_chk), and Debian 12's C start files carry no
# CET marking, so the linker marks no program (Debian's own neither).
flags=$(grep -rhoE --include=build.ninja \
  -e '-D_FORTIFY_SOURCE=2|-fstack-protector-strong|-fstack-clash-protection|-fcf-protection' \
  "$A/zemblo" | sort -u | wc -l)
[[ $flags -eq 4 ]] || fail "the hardening flags are not all in the package build"
for program in "$WORK/root/usr/bin/zemblo" "$WORK/root/usr/bin/quenlo" "$so"; do
  hardening-check --nofortify --nocfprotection "$program" ||
    fail "hardening-check $(basename "$program")"
done

echo "-- lintian on the source package and every .deb"
# lintian refuses nothing as root, it only says so.
lintian --fail-on error,warning --display-info --pedantic --display-experimental \
  "$CHANGES" 2> >(grep -v 'root privileges' >&2) || fail "lintian: errors or warnings (above)"
echo "ok: no lintian error or warning"

if [[ $EUID -ne 0 ]]; then
  echo "skipped: installing the packages and autopkgtest need root"
else
  PACKAGES=(zemblo "$RUNTIME" libquenlo-dev)
  installed=
  for name in "${PACKAGES[@]}"; do
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'ok installed'; then
      installed=$name
    fi
  done
  if [[ -n $installed ]]; then
    echo "skipped: a $installed package is installed already"
  else
    trap 'dpkg -r "${PACKAGES[@]}" zemblo-dbgsym "$RUNTIME-dbgsym" > /dev/null 2>&1 || true; cleanup' EXIT
    echo "-- installed, used, removed"
    # Minimal images exclude man pages from packages: keep ours.
    dpkg --path-include='/usr/share/man/man1/*' -i \
      "$(deb zemblo)" "$(deb "$RUNTIME")" "$(deb libquenlo-dev)" > /dev/null
    [[ $(/usr/bin/quenlo --version) == "quenlo $VERSION" ]] || fail "quenlo --version"
    [[ $(man -w quenlo) == /usr/share/man/man1/quenlo.1.gz ]] || fail "man -w quenlo: $(man -w quenlo)"
    # shellcheck disable=SC2046  # the flags are words
    "${CXX:-c++}" -std=c++17 -o "$WORK/consumer" "$ROOT/tests/install/consumer.cc" \
      $(pkg-config --cflags --libs quenlo)
    diff -u "$ROOT/tests/install/expected.txt" <("$WORK/consumer") || fail "the consumer's output"
    dpkg -r "${PACKAGES[@]}" > /dev/null
    for path in /usr/bin/quenlo "/usr/lib/$MULTIARCH/libquenlo.so.$SOVERSION" /usr/include/quenlo; do
      [[ ! -e $path ]] || fail "dpkg -r left $path"
    done
    echo "ok: installed, quenlo --version run, its man page found, the consumer built and run, removed"

    echo "-- autopkgtest (null)"
    autopkgtest "$CHANGES" -- null > "$WORK/autopkgtest.log" 2>&1 ||
      { cat "$WORK/autopkgtest.log"; fail "autopkgtest (above)"; }
    sed -n '/@@@@ summary/,$p' "$WORK/autopkgtest.log" | grep -E ' (PASS|FAIL|SKIP)' || true
    dpkg -r "${PACKAGES[@]}" zemblo-dbgsym "$RUNTIME-dbgsym" > /dev/null 2>&1 || true
  fi
fi

if [[ $MODE == --later ]]; then
  mkdir -p "$STATE/a"
  cp "$A"/*.deb "$STATE/a/"
  echo "the second build goes on in $STATE: debian_check.sh --compare $STATE"
  ELSEWHERE_PID=
  exit 0
fi
compare "$A" "$B"
