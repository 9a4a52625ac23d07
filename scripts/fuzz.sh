#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UBSan included) in its own build directory and runs it briefly. Exits
# non-zero when the fuzzer finds a crash; the input that caused it is left
# in the build directory as crash-*.
#
#   bash scripts/fuzz.sh                 60 seconds per target
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
SECONDS_TO_RUN=${FUZZ_SECONDS:-60}
JOBS=${JOBS:-2}

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEMBLO_FUZZ=ON -DZEMBLO_BUILD_TESTS=OFF -DZEMBLO_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$JOBS" --target convert_fuzz convert_vs_reference_fuzz html_serialise_fuzz

# New inputs go to corpora in the build directory; the seeds in the
# repository are only read. convert_fuzz checks that nothing crashes or
# throws; convert_vs_reference_fuzz that the Markdown equals the reference
# converter's; html_serialise_fuzz that the HTML serialiser writes every
# element as libxml2 does, and that the page parsed as it arrives reads as
# the whole page (with the body kept whole, and handed over and freed as
# the parse goes, kept as text or dropped as the tool drops it).
for target in convert_fuzz convert_vs_reference_fuzz html_serialise_fuzz; do
  dict=convert.dict
  [[ $target == html_serialise_fuzz ]] && dict=html.dict
  echo "== $target, $SECONDS_TO_RUN s"
  mkdir -p "$BUILD/corpus-$target"
  "$BUILD/fuzz/$target" "$BUILD/corpus-$target" "$ROOT/fuzz/corpus" \
    -dict="$ROOT/fuzz/$dict" \
    -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$BUILD/$target-" -print_final_stats=1
done
