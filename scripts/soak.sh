#!/usr/bin/env bash
# The long capture soak: N captures (default 5000) through the real tool
# natively, then N through zemblo.exe under wine (build-windows/, made
# here when missing), each in one run of the tool, against a loopback
# server that misbehaves at random (tests/zemblo/soak.py); each part then
# N more over plain HTTP and TLS together (--tls), through the test build,
# which trusts the soak's test CA. SEED replays a run; each run prints the
# seed it used.
#
#   bash scripts/soak.sh 5000
#   SEED=1234 bash scripts/soak.sh 500
#   SOAK_PARTS=native bash scripts/soak.sh 5000    (or wine)
#   SOAK_TLS=0 bash scripts/soak.sh 5000           (plain only; 1: TLS only)
#   SOAK_SECONDS=60 bash scripts/soak.sh           (each run a minute)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
COUNT=${1:-5000}
# SOAK_SECONDS: each run lasts that long instead of COUNT captures.
LENGTH=(--captures "$COUNT")
[[ -n ${SOAK_SECONDS:-} ]] && LENGTH=(--seconds "$SOAK_SECONDS")
BUILD=${BUILD:-$ROOT/build}
BUILD_WINDOWS=${BUILD_WINDOWS:-$ROOT/build-windows}
PARTS=${SOAK_PARTS:-native wine}
case "${SOAK_TLS:-both}" in
  both) MODES="plain tls" ;;
  0) MODES=plain ;;
  1) MODES=tls ;;
  *) echo "SOAK_TLS is both, 0 or 1, not ${SOAK_TLS}" >&2; exit 2 ;;
esac
SEED_OPTION=()
[[ -n ${SEED:-} ]] && SEED_OPTION=(--seed "$SEED")

# shellcheck source=scripts/install_packages.sh
source "$ROOT/scripts/install_packages.sh"

# Debian's Python, beside which python3-openssl installs: the TLS soak
# renews keys in the middle of a body through it (pyOpenSSL), which a
# Python of another origin may lack.
install_packages python3 python3-openssl openssl
PYTHON=${PYTHON:-/usr/bin/python3}

# The soak's options in mode $1.
mode_options() {
  MODE_OPTION=()
  [[ $1 == tls ]] && MODE_OPTION=(--tls)
  return 0
}

status=0
for part in $PARTS; do
  case "$part" in
    native)
      install_packages cmake ninja-build g++ pkg-config libxml2-dev libcurl4-openssl-dev \
        xclip xvfb
      # tool_texts.json: the tool's texts and sites, which the soak
      # compares with (tests/fixtures/tool_tables.py).
      if [[ ! -x $BUILD/src/zemblo/zemblo || ! -x $BUILD/tests/zemblo/zemblo_test_build ||
            ! -f $BUILD/tests/zemblo/tool_texts.json ]]; then
        cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
        cmake --build "$BUILD" --target zemblo zemblo_test_build tool_texts_json
      fi
      export ZEMBLO_TEXTS=$BUILD/tests/zemblo/tool_texts.json
      for mode in $MODES; do
        # Only the test build can be told to trust the test CA.
        tool=$BUILD/src/zemblo/zemblo
        [[ $mode == tls ]] && tool=$BUILD/tests/zemblo/zemblo_test_build
        mode_options "$mode"
        echo "== soak, natively, $mode: ${LENGTH[*]}"
        "$PYTHON" "$ROOT/tests/zemblo/soak.py" --zemblo "$tool" "${MODE_OPTION[@]}" \
          "${LENGTH[@]}" "${SEED_OPTION[@]}" || status=1
      done
      ;;
    wine)
      BUILD_WINDOWS=$BUILD_WINDOWS bash "$ROOT/scripts/windows.sh" build >/dev/null
      for mode in $MODES; do
        mode_options "$mode"
        echo "== soak, zemblo.exe under wine, $mode: ${LENGTH[*]}"
        (
          # The environment of the Windows tests (scripts/windows.sh).
          export WINEPREFIX=$BUILD_WINDOWS/wineprefix-soak WINEDEBUG=-all
          export WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
          unset DISPLAY WAYLAND_DISPLAY http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
          if [[ ! -f $WINEPREFIX/.ready ]]; then
            wine wineboot --init >/dev/null 2>&1 || true
            wineserver -w
            touch "$WINEPREFIX/.ready"
          fi
          wineserver -p
          trap 'wineserver -k || true' EXIT
          wine cmd /c exit >/dev/null 2>&1 || true
          # The tool's texts and sites, as the Windows build writes them.
          export ZEMBLO_TEXTS=$BUILD_WINDOWS/tests/zemblo/tool_texts.json
          wine "$BUILD_WINDOWS/tests/zemblo/tool_texts.exe" "Z:${ZEMBLO_TEXTS//\//\\}"
          "$PYTHON" "$ROOT/tests/zemblo/soak.py" --emulator wine "${MODE_OPTION[@]}" \
            --zemblo "$BUILD_WINDOWS/tests/zemblo/zemblo_test_build.exe" \
            --setclip "$BUILD_WINDOWS/tests/platform/setclip.exe" \
            --explorer "$BUILD_WINDOWS/tests/platform/explorer.exe" \
            "${LENGTH[@]}" "${SEED_OPTION[@]}"
        ) || status=1
      done
      ;;
    *)
      echo "unknown soak part: $part" >&2
      exit 2
      ;;
  esac
done
exit $status
