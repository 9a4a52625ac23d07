#!/usr/bin/env bash
# Installs what is missing, builds, and then either runs the tool or runs
# every test. Works as root on a fresh Debian 12 / Ubuntu machine.
#
#   bash scripts/setup.sh run     build the two programs and start zemblo
#   bash scripts/setup.sh test    build everything and run the whole test
#                                 suite
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
MODE=${1:-run}
BUILD=${BUILD:-$ROOT/build}
JOBS=$(nproc)

# Debian packages that building and running the tool need (the clipboard
# is read with xclip on X).
RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config ca-certificates
  libxml2-dev libcurl4-openssl-dev libssl-dev
  xclip
)
# And what the tests need besides: GoogleTest, the loopback servers, their
# certificates, compressed pages and TLS key updates (brotli,
# python3-openssl), the virtual X server each clipboard test starts for
# itself, the fuzzer's clang, the install check's hardening-check
# (devscripts), and what builds and checks the Debian packages (debhelper,
# lintian, autopkgtest).
TEST_PACKAGES=(
  googletest libgtest-dev libpcre2-dev
  python3 python3-openssl openssl brotli xvfb
  clang libclang-rt-14-dev
  dpkg-dev file man-db lintian devscripts debhelper autopkgtest
)

# shellcheck source=scripts/install_packages.sh
source "$ROOT/scripts/install_packages.sh"

# The two programs alone, as the README's Release build makes them.
build_programs() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZEMBLO_BUILD_TESTS=OFF -DZEMBLO_BUILD_BENCH=OFF
  cmake --build "$BUILD" -j "$JOBS" --target zemblo quenlo
}

# The README's Release build with the tests and benchmarks: not one
# compiler warning.
build_native() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZEMBLO_BUILD_TESTS=ON -DZEMBLO_BUILD_BENCH=ON
  cmake --build "$BUILD" -j "$JOBS" 2>&1 | tee "$BUILD/build.log"
  if grep -q 'warning:' "$BUILD/build.log"; then
    echo "the Release build warns (above)" >&2
    exit 1
  fi
}

# Runs a command with two busy processes per core beside it, which end
# with it.
loaded() {
  local busy=() status=0
  for ((i = 0; i < 2 * JOBS; ++i)); do
    (while :; do :; done) &
    busy+=($!)
  done
  "$@" || status=$?
  kill "${busy[@]}"
  wait "${busy[@]}" 2>/dev/null || true
  return $status
}

run_tests() {
  echo "== tests (native)"
  # No display is handed down: a test that uses the X clipboard starts an
  # X server of its own (one shared by all would reset whenever its last
  # client left, and drop the connections arriving meanwhile).
  ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"

  echo "== install, the library from other programs"
  bash "$ROOT/tests/install/check.sh" "$BUILD"

  # Their second build, for the comparison, goes on beside the next
  # steps at the lowest priority, taking the CPU they leave idle.
  echo "== the Debian packages: dpkg-buildpackage, lintian, installed, used, autopkgtest"
  bash "$ROOT/tests/packaging/debian_check.sh" --later "$DEBIAN_SECOND"

  echo "== the tests of time, threads, sockets and the clipboard, on a loaded machine, 3 times"
  loaded ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" -L timing \
    --repeat until-fail:3

  echo "== capture soak over HTTP and TLS (a minute and a half, a new seed each run)"
  SOAK_PARTS=native SOAK_TLS=1 SOAK_SECONDS=90 BUILD=$BUILD bash "$ROOT/scripts/soak.sh"

  echo "== the Debian packages, built once more meanwhile: the same, byte for byte"
  bash "$ROOT/tests/packaging/debian_check.sh" --compare "$DEBIAN_SECOND"

  echo "== the same tests under ThreadSanitizer"
  cmake -S "$ROOT" -B "$BUILD-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEMBLO_SANITIZE_THREAD=ON -DZEMBLO_BUILD_BENCH=OFF
  cmake --build "$BUILD-tsan" -j "$JOBS" --target page_test zemblo_test clipboard_test \
    console_test file_browser_test capture_driver zemblo quenlo tool_texts_json
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$BUILD-tsan" --output-on-failure -j "$JOBS" -L timing

  echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
  cmake -S "$ROOT" -B "$BUILD-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZEMBLO_SANITIZE=ON -DZEMBLO_BUILD_BENCH=OFF
  cmake --build "$BUILD-asan" -j "$JOBS"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$BUILD-asan" --output-on-failure -j "$JOBS"

  # The fuzzer runs on one core: the Windows programs are built on the
  # other meanwhile, once their libraries are, at a lower priority than
  # the fuzzer's.
  if ! wait "$WINDOWS_DEPS"; then
    cat "$WINDOWS_DEPS_LOG" >&2
    echo "building the Windows libraries failed (above)" >&2
    exit 1
  fi
  local windows_build_log=$ROOT/.cache/windows-build.log windows_build
  nice -n 10 bash "$ROOT/scripts/windows.sh" build >"$windows_build_log" 2>&1 &
  windows_build=$!
  echo "== fuzzing (brief)"
  bash "$ROOT/scripts/fuzz.sh"
  if ! wait "$windows_build"; then
    cat "$windows_build_log" >&2
    echo "the Windows build failed (above)" >&2
    exit 1
  fi

  echo "== Windows build and tests under wine"
  bash "$ROOT/scripts/windows.sh" test
  echo "== capture soak of zemblo.exe under wine, over HTTP and TLS (a minute)"
  SOAK_PARTS=wine SOAK_TLS=1 SOAK_SECONDS=60 bash "$ROOT/scripts/soak.sh"
}

# On the way out, what still runs in the background: the Windows
# libraries' build, and the Debian packages' second build (a process group
# of its own).
stop_background() {
  local pid
  kill "$WINDOWS_DEPS" 2>/dev/null || true
  if pid=$(cat "$DEBIAN_SECOND/other/place/pid" 2>/dev/null); then
    kill -- "-$pid" 2>/dev/null || true
  fi
  rm -rf "$DEBIAN_SECOND"
}

case "$MODE" in
  run)
    install_packages "${RUN_PACKAGES[@]}"
    build_programs
    exec "$BUILD/src/zemblo/zemblo"
    ;;
  test)
    install_packages "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    # The Windows libraries (libxml2, libcurl, brotli, GoogleTest from
    # Debian's sources) take minutes of CPU, and only the Windows step
    # needs them: they are built from the start, beside the native steps,
    # at the lowest priority, so that they take the CPU those leave idle.
    # What they install and fetch with apt comes first, in the foreground.
    bash "$ROOT/scripts/windows.sh" packages
    mkdir -p "$ROOT/.cache"
    WINDOWS_DEPS_LOG=$ROOT/.cache/windows-deps.log
    nice -n 19 bash "$ROOT/scripts/windows.sh" deps >"$WINDOWS_DEPS_LOG" 2>&1 &
    WINDOWS_DEPS=$!
    DEBIAN_SECOND=$(mktemp -d)
    trap stop_background EXIT
    build_native
    run_tests
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
