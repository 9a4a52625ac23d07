#!/usr/bin/env bash
# Installs what is missing, builds, and then either runs the tool or runs
# every test. Works as root on a fresh Debian 12 / Ubuntu machine.
#
#   bash scripts/setup.sh run     build and start zemblo
#   bash scripts/setup.sh test    build and run the whole test suite
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
MODE=${1:-run}
BUILD=${BUILD:-$ROOT/build}
JOBS=$(nproc)

# Debian packages the build and the tests need.
PACKAGES=(
  cmake ninja-build g++ pkg-config ca-certificates
  libxml2-dev libcurl4-openssl-dev
  googletest libgtest-dev libpcre2-dev
  python3 openssl xvfb xclip xauth
  clang libclang-rt-14-dev
  dpkg-dev file man-db
)

# shellcheck source=scripts/install_packages.sh
source "$ROOT/scripts/install_packages.sh"

build_native() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$BUILD" -j "$JOBS"
}

run_tests() {
  echo "== tests (native)"
  # The clipboard tests need an X display: give them a virtual one.
  xvfb-run -a -s "-screen 0 640x480x24" \
    ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"

  echo "== install, the library from other programs, the Debian package"
  bash "$ROOT/tests/install/check.sh" "$BUILD"

  echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
  cmake -S "$ROOT" -B "$BUILD-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZEMBLO_SANITIZE=ON -DZEMBLO_BUILD_BENCH=OFF
  cmake --build "$BUILD-asan" -j "$JOBS"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    xvfb-run -a -s "-screen 0 640x480x24" \
    ctest --test-dir "$BUILD-asan" --output-on-failure -j "$JOBS"

  if [[ -x "$ROOT/scripts/fuzz.sh" || -f "$ROOT/scripts/fuzz.sh" ]]; then
    echo "== fuzzing (brief)"
    bash "$ROOT/scripts/fuzz.sh"
  fi

  if [[ -f "$ROOT/scripts/windows.sh" ]]; then
    echo "== Windows build and tests under wine"
    bash "$ROOT/scripts/windows.sh" test
  fi
}

case "$MODE" in
  run)
    install_packages "${PACKAGES[@]}"
    build_native
    exec "$BUILD/src/zemblo/zemblo"
    ;;
  test)
    install_packages "${PACKAGES[@]}"
    build_native
    run_tests
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
