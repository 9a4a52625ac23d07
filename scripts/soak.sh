#!/usr/bin/env bash
# The long capture soak: N captures (default 5000) through the real tool
# natively, then N through zemblo.exe under wine (build-windows/, made
# here when missing), each in one run of the tool, against a loopback
# server that misbehaves at random (tests/zemblo/soak.py). SEED replays
# a run; each part prints the seed it used.
#
#   bash scripts/soak.sh 5000
#   SEED=1234 bash scripts/soak.sh 500
#   SOAK_PARTS=native bash scripts/soak.sh 5000    (or wine)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
COUNT=${1:-5000}
BUILD=${BUILD:-$ROOT/build}
BUILD_WINDOWS=${BUILD_WINDOWS:-$ROOT/build-windows}
PARTS=${SOAK_PARTS:-native wine}
SEED_OPTION=()
[[ -n ${SEED:-} ]] && SEED_OPTION=(--seed "$SEED")

# shellcheck source=scripts/install_packages.sh
source "$ROOT/scripts/install_packages.sh"

status=0
for part in $PARTS; do
  case "$part" in
    native)
      install_packages cmake ninja-build g++ pkg-config libxml2-dev libcurl4-openssl-dev \
        xclip xvfb python3
      if [[ ! -x $BUILD/src/zemblo/zemblo ]]; then
        cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
        cmake --build "$BUILD" --target zemblo
      fi
      echo "== soak, natively: $COUNT captures"
      python3 "$ROOT/tests/zemblo/soak.py" --zemblo "$BUILD/src/zemblo/zemblo" \
        --captures "$COUNT" "${SEED_OPTION[@]}" || status=1
      ;;
    wine)
      BUILD_WINDOWS=$BUILD_WINDOWS bash "$ROOT/scripts/windows.sh" build >/dev/null
      echo "== soak, zemblo.exe under wine: $COUNT captures"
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
        python3 "$ROOT/tests/zemblo/soak.py" --emulator wine \
          --zemblo "$BUILD_WINDOWS/tests/zemblo/zemblo_test_build.exe" \
          --setclip "$BUILD_WINDOWS/tests/platform/setclip.exe" \
          --explorer "$BUILD_WINDOWS/tests/platform/explorer.exe" \
          --captures "$COUNT" "${SEED_OPTION[@]}"
      ) || status=1
      ;;
    *)
      echo "unknown soak part: $part" >&2
      exit 2
      ;;
  esac
done
exit $status
