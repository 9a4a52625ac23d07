#!/usr/bin/env bash
# Installs the documentation the converter's benchmark reads, builds the
# benchmarks and runs them three times each (the figures vary on a busy
# machine: compare medians, and note the load average printed before each),
# then what compressed transfer saves a capture (bench/http/compression.py).
#
#   bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-$ROOT/build}

# shellcheck source=scripts/install_packages.sh
source "$ROOT/scripts/install_packages.sh"
install_packages python3-doc debian-reference-zh-cn brotli

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$(nproc)" --target quenlo quenlo_bench capture_bench capture_cost_bench \
  http_bench page_bench capture_driver
for i in 1 2 3; do
  echo "== run $i, $(cut -d' ' -f1-3 /proc/loadavg) load average"
  "$BUILD/bench/quenlo_bench"
  "$BUILD/bench/capture/capture_bench"
  "$BUILD/bench/capture/capture_cost_bench"
  "$BUILD/bench/http/http_bench"
  "$BUILD/bench/page/page_bench"
done
# Medians of three captures of its own per encoding.
python3 "$ROOT/bench/http/compression.py" --bench "$BUILD/bench/http/http_bench" \
  --driver "$BUILD/tests/zemblo/capture_driver"
