#!/usr/bin/env bash
# The Windows programs, cross-built on Debian with mingw-w64 and tested
# under wine.
#
#   bash scripts/windows.sh packages  install what the rest needs, and
#                                   Debian's source lines
#   bash scripts/windows.sh deps    build the static Windows libraries once
#                                   (libxml2 from Debian's source package,
#                                   GoogleTest from /usr/src/googletest)
#   bash scripts/windows.sh build   cross-build zemblo.exe, quenlo.exe and
#                                   the tests into build-windows/
#   bash scripts/windows.sh package build, then write the release zip
#                                   dist/zemblo-<version>-windows-x86_64.zip
#   bash scripts/windows.sh test    install what is missing, deps, build,
#                                   run every test under wine, then package,
#                                   run the unzipped programs, and build and
#                                   pack once more elsewhere: the same zip
#   bash scripts/windows.sh bench   build zemblo.exe and setclip.exe, then
#                                   print the peak memory of zemblo.exe
#                                   capturing the element floods under wine
#                                   (bench/windows/flood_memory.py), and
#                                   what a second request of one host costs
#                                   in round trips, over HTTP and TLS,
#                                   natively and under wine
#                                   (bench/http/round_trips.py)
#
# The libraries go to .cache/windows/ and are reused when present; remove
# that folder to build them anew. BUILD_WINDOWS names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
MODE=${1:-test}
NATIVE=${BUILD:-$ROOT/build}  # the round-trip benchmark's native half
BUILD=${BUILD_WINDOWS:-$ROOT/build-windows}
CACHE=$ROOT/.cache/windows
PREFIX=$CACHE/prefix
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
JOBS=2

PACKAGES=(
  cmake ninja-build dpkg-dev googletest python3 openssl
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  libxml2 libcurl4 libbrotli1 libz-mingw-w64-dev patch
  librsvg2-bin icoutils
)
# The native relay of the round-trip benchmark (bash scripts/windows.sh bench).
BENCH_PACKAGES=(g++ pkg-config libxml2-dev libcurl4-openssl-dev libssl-dev)
# librsvg2-bin and icoutils: zemblo.exe's icon is drawn from its SVG at
# build time (cmake/windows_resources.cmake).
# libxml2, libcurl4, libbrotli1: their copyright files (/usr/share/doc/*/
# copyright) go into the zip's notices, as do those of zlib's mingw build
# and of the compilers.

# shellcheck source=scripts/install_packages.sh
source "$ROOT/scripts/install_packages.sh"

# Debian has no mingw build of libxml2; its source package is built here.
# The source lines are derived from the machine's own package lines.
enable_sources() {
  if apt-get source --simulate libxml2 >/dev/null 2>&1; then
    return
  fi
  local list=/etc/apt/sources.list.d/debian.sources
  if [[ -f $list ]]; then
    sed 's/^Types: deb$/Types: deb-src/' "$list" > /etc/apt/sources.list.d/deb-src.sources
  elif [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/deb-src.list
  fi
  apt-get update -qq
}

cmake_windows() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DZEMBLO_WINDOWS_DEPS="$PREFIX" "$@"
}

# Debian's source of a package, unpacked into a folder of its own; prints
# that folder. The newest the mirror serves: a mirror sometimes lacks the
# newest source of a security update, and then an older version of the
# same release serves as well, the release's own last.
fetch_source() {
  local package=$1 into=$2 version codename folder
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  enable_sources >&2
  for version in "" $(apt-cache showsrc "$package" | sed -n 's/^Version: /=/p') \
      ${codename:+/$codename}; do
    rm -rf "$into" && mkdir -p "$into"
    if (cd "$into" && apt-get source -qq "$package$version" >/dev/null 2>&1); then
      folder=$(find "$into" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -1)
      if [[ -n $folder ]]; then
        echo "$folder"
        return
      fi
    fi
  done
  echo "apt-get source $package failed" >&2
  return 1
}

build_libxml2() {
  [[ -f $PREFIX/.libxml2 ]] && return
  echo "== libxml2 for Windows (static)"
  rm -rf "$CACHE/work/libxml2"
  local src
  src=$(fetch_source libxml2 "$CACHE/src/libxml2")
  # Off: everything that needs another library or the network. The tool
  # decodes pages to UTF-8 itself, so no iconv is needed.
  cmake_windows -S "$src" -B "$CACHE/work/libxml2" \
    -DBUILD_SHARED_LIBS=OFF \
    -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF \
    -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_HTTP=OFF \
    -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_SCHEMAS=OFF -DLIBXML2_WITH_SCHEMATRON=OFF \
    -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF \
    -DLIBXML2_WITH_CATALOG=OFF -DLIBXML2_WITH_DEBUG=OFF -DLIBXML2_WITH_DOCB=OFF \
    -DLIBXML2_WITH_HTML=ON -DLIBXML2_WITH_XPATH=ON -DLIBXML2_WITH_OUTPUT=ON \
    >"$CACHE/libxml2.log"
  cmake --build "$CACHE/work/libxml2" -j "$JOBS" >>"$CACHE/libxml2.log"
  cmake --install "$CACHE/work/libxml2" >>"$CACHE/libxml2.log"
  rm -rf "$CACHE/src/libxml2" "$CACHE/work/libxml2"
  touch "$PREFIX/.libxml2"
}

# The brotli decoder, for pages sent "Content-Encoding: br": its two
# static libraries made into one, libbrotlidec.a, since curl's build names
# them in an order a static link cannot resolve. The encoder is not built.
build_brotli() {
  [[ -f $PREFIX/.brotli ]] && return
  echo "== brotli decoder for Windows (static)"
  rm -rf "$CACHE/work/brotli"
  local src work=$CACHE/work/brotli
  src=$(fetch_source brotli "$CACHE/src/brotli")
  cmake_windows -S "$src" -B "$work" -DBROTLI_DISABLE_TESTS=ON >"$CACHE/brotli.log" 2>&1 ||
    { tail -20 "$CACHE/brotli.log" >&2; exit 1; }
  cmake --build "$work" -j "$JOBS" --target brotlidec-static brotlicommon-static \
    >>"$CACHE/brotli.log"
  mkdir -p "$PREFIX/include" "$PREFIX/lib" "$work/objects"
  cp -r "$src/c/include/brotli" "$PREFIX/include/"
  (cd "$work/objects" &&
    x86_64-w64-mingw32-ar x "$work/libbrotlicommon-static.a" &&
    x86_64-w64-mingw32-ar x "$work/libbrotlidec-static.a" &&
    x86_64-w64-mingw32-ar rcsD "$PREFIX/lib/libbrotlidec.a" ./*.obj)
  rm -rf "$CACHE/src/brotli" "$work"
  touch "$PREFIX/.brotli"
}

# libcurl, the HTTP client of both platforms: HTTP and HTTPS only, TLS by
# the system's own Schannel (the system's certificate store), zlib
# (Debian's mingw build) and brotli for compressed pages. One patch of
# ours: a kept connection with bytes waiting in its TLS layer is not used
# again (packaging/windows/patches/).
build_curl() {
  [[ -f $PREFIX/.curl ]] && return
  echo "== libcurl for Windows (static, Schannel)"
  rm -rf "$CACHE/work/curl"
  local src patch
  src=$(fetch_source curl "$CACHE/src/curl")
  for patch in "$ROOT"/packaging/windows/patches/curl-*.patch; do
    patch -d "$src" -p1 --quiet --forward < "$patch" ||
      { echo "$patch does not apply to $(basename "$src")" >&2; exit 1; }
  done
  cmake_windows -S "$src" -B "$CACHE/work/curl" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DUSE_NGHTTP2=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_LDAP=ON \
    -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_NETRC=ON \
    -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_DOH=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DZLIB_USE_STATIC_LIBS=ON \
    -DCURL_BROTLI=ON -DBROTLI_INCLUDE_DIR="$PREFIX/include" \
    -DBROTLIDEC_LIBRARY="$PREFIX/lib/libbrotlidec.a" \
    -DBROTLICOMMON_LIBRARY="$PREFIX/lib/libbrotlidec.a" \
    >"$CACHE/curl.log"
  cmake --build "$CACHE/work/curl" -j "$JOBS" >>"$CACHE/curl.log"
  cmake --install "$CACHE/work/curl" >>"$CACHE/curl.log"
  rm -rf "$CACHE/src/curl" "$CACHE/work/curl"
  touch "$PREFIX/.curl"
}

build_googletest() {
  [[ -f $PREFIX/.googletest ]] && return
  echo "== GoogleTest for Windows (static)"
  rm -rf "$CACHE/work/googletest"
  cmake_windows -S /usr/src/googletest -B "$CACHE/work/googletest" \
    -DBUILD_SHARED_LIBS=OFF -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON \
    >"$CACHE/googletest.log"
  cmake --build "$CACHE/work/googletest" -j "$JOBS" >>"$CACHE/googletest.log"
  cmake --install "$CACHE/work/googletest" >>"$CACHE/googletest.log"
  rm -rf "$CACHE/work/googletest"
  touch "$PREFIX/.googletest"
}

deps() {
  mkdir -p "$PREFIX"
  build_libxml2
  build_brotli
  build_curl
  build_googletest
}

build() {
  echo "== cross build into $BUILD"
  cmake_windows -S "$ROOT" -B "$BUILD" -DZEMBLO_BUILD_BENCH=OFF
  cmake --build "$BUILD" -j "$JOBS"
  echo "== Windows programs:"
  find "$BUILD/src" -maxdepth 2 -name '*.exe' -printf '   %p\n'
}

# The wine environment of the tests: a prefix of this build, no display
# (the clipboard works without one), UTF-8 locale for CJK names and argv,
# no proxy for the loopback servers, no Mono/Gecko install prompts.
wine_env() {
  export WINEPREFIX=$BUILD/wineprefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  unset DISPLAY WAYLAND_DISPLAY http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
}

# A wine prefix made once and marked ready.
wine_prefix() {
  if [[ ! -f $WINEPREFIX/.ready ]]; then
    echo "== wine prefix"
    rm -rf "$WINEPREFIX"
    # Their exit codes say little (wineboot may end before the prefix is
    # done); waiting for the wine server to go idle does.
    wine wineboot --init >/dev/null 2>&1 || true
    wineserver -w
    wine winecfg -v win10 >/dev/null 2>&1 || true
    wineserver -w
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      echo "the wine prefix $WINEPREFIX was not created" >&2
      exit 1
    fi
    touch "$WINEPREFIX/.ready"
  fi
}

run_tests() {
  wine_env
  wine_prefix
  # One wine server for the whole run saves seconds per test; killing it
  # at the end also ends any program a test left behind.
  wineserver -p
  trap 'wineserver -k || true' EXIT
  # The first program of a session also starts wine's own services, which
  # takes seconds: not inside a test's discovery time-out.
  wine cmd /c exit >/dev/null 2>&1 || true
  echo "== tests under wine"
  # Now and then wine fails to start a program at all (no output, a few
  # milliseconds); a test that fails is run once more before it counts.
  ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --repeat until-pass:2
}

# The tool's texts and sites as the Python scripts run here outside CTest
# read them (tests/fixtures/tool_tables.py): written under wine by the
# build's own tool_texts.exe, as the test run's first test writes them.
tool_texts() {
  local json=$BUILD/tests/zemblo/tool_texts.json
  if ! wine "$BUILD/tests/zemblo/tool_texts.exe" "Z:${json//\//\\}"; then
    echo "tool_texts.exe did not write $json" >&2
    exit 1
  fi
  export ZEMBLO_TEXTS=$json
}

# Only the programs the benchmarks run, in the same build folder, and the
# native relay and client of the round-trip benchmark.
build_bench() {
  echo "== cross build of zemblo.exe, setclip.exe, http_rounds.exe and tool_texts.exe into $BUILD"
  cmake_windows -S "$ROOT" -B "$BUILD" -DZEMBLO_BUILD_BENCH=ON > /dev/null
  cmake --build "$BUILD" -j "$JOBS" --target zemblo setclip http_rounds tool_texts
  echo "== native build of http_bench and http_rounds into $NATIVE"
  cmake -S "$ROOT" -B "$NATIVE" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$NATIVE" -j "$JOBS" --target http_bench http_rounds
}

# A prefix of its own: the wine server ended at the end takes only the
# benchmark's programs with it, and no test shares its clipboard.
run_bench() {
  wine_env
  export WINEPREFIX=$BUILD/wineprefix-bench
  wine_prefix
  wineserver -p
  trap 'wineserver -k || true' EXIT
  # Wine's own services start with the session's first program: before
  # the idle program is measured.
  wine cmd /c exit >/dev/null 2>&1 || true
  tool_texts
  echo "== zemblo.exe's peak memory under wine"
  python3 "$ROOT/bench/windows/flood_memory.py" --emulator wine \
    --zemblo "$BUILD/src/zemblo/zemblo.exe" --setclip "$BUILD/tests/platform/setclip.exe"
  echo "== a second request of one host, in round trips, natively and under wine"
  python3 "$ROOT/bench/http/round_trips.py" --bench "$NATIVE/bench/http/http_bench" \
    --rounds-client "$NATIVE/bench/http/http_rounds" \
    --windows-client "$BUILD/bench/http/http_rounds.exe" --emulator wine
}

# The version CMake was given in project(), as the build recorded it.
project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt"
}

package() {
  local version
  version=$(project_version)
  [[ -n $version ]] || { echo "no project version in $BUILD/CMakeCache.txt" >&2; exit 1; }
  ZIP=$ROOT/dist/zemblo-$version-windows-x86_64.zip
  echo "== release zip"
  python3 "$ROOT/packaging/windows/package.py" --build "$BUILD" --deps "$PREFIX" \
    --out "$ZIP"
}

# Two builds of one commit in different folders give the same zip: the
# two programs built once more from a copy of the sources elsewhere, and
# packed; both zips compared byte for byte.
check_reproducible() {
  echo "== the release zip once more, from a copy of the sources elsewhere"
  local elsewhere
  elsewhere=$(mktemp -d)
  mkdir -p "$elsewhere/source"
  tar -C "$ROOT" --exclude='./build*' --exclude=./.cache --exclude=./dist -cf - . |
    tar -C "$elsewhere/source" -xf -
  cmake_windows -S "$elsewhere/source" -B "$elsewhere/build" \
    -DZEMBLO_BUILD_TESTS=OFF -DZEMBLO_BUILD_BENCH=OFF > /dev/null
  cmake --build "$elsewhere/build" -j "$JOBS" --target zemblo quenlo > /dev/null
  python3 "$elsewhere/source/packaging/windows/package.py" --build "$elsewhere/build" \
    --deps "$PREFIX" --out "$elsewhere/$(basename "$ZIP")"
  if ! cmp "$ZIP" "$elsewhere/$(basename "$ZIP")"; then
    rm -rf "$elsewhere"
    echo "the release zip differs between two builds of the same sources" >&2
    exit 1
  fi
  rm -rf "$elsewhere"
  echo "   the same zip, byte for byte: $(sha256sum "$ZIP" | cut -c1-16)"
}

# The zip as a user gets it: unzipped, its quenlo.exe asked for its
# version, its zemblo.exe making one capture.
check_package() {
  echo "== the unzipped release under wine"
  tool_texts
  python3 "$ROOT/tests/packaging/package_test.py" --emulator wine --zip "$ZIP" \
    --version "$(project_version)" --build "$BUILD"
}

case "$MODE" in
  packages)
    install_packages "${PACKAGES[@]}"
    enable_sources
    ;;
  deps)
    install_packages "${PACKAGES[@]}"
    deps
    ;;
  build)
    install_packages "${PACKAGES[@]}"
    deps
    build
    ;;
  package)
    install_packages "${PACKAGES[@]}"
    deps
    build
    package
    ;;
  test)
    install_packages "${PACKAGES[@]}"
    deps
    build
    run_tests
    package
    check_package
    check_reproducible
    ;;
  bench)
    install_packages "${PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    deps
    build_bench
    run_bench
    ;;
  *)
    echo "usage: $0 packages|deps|build|package|test|bench" >&2
    exit 2
    ;;
esac
