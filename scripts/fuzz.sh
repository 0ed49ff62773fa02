#!/bin/sh
# Builds the libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time from the
# committed seed corpus, then prints the figures.
# Usage: scripts/fuzz.sh [SECONDS]   (default 60; BUILD_DIR sets the build folder)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${BUILD_DIR:-$root/build/fuzz}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DLFXB_SANITIZE=ON -DLFXB_TESTS=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" --target lightfx_fuzz -j "$(nproc)" >/dev/null
# New inputs go to a working corpus in the build folder; the committed seeds
# are only read.
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"
"$build/bin/lightfx_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/" "$build/fuzz-corpus" "$root/fuzz/corpus" \
  2>"$build/fuzz.log" || { tail -n 60 "$build/fuzz.log"; exit 1; }
grep -E "^(lightfx_fuzz:|stat::number_of_executed_units|stat::peak_rss_mb)|^Done" "$build/fuzz.log"
