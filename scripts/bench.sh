#!/bin/sh
# Builds release configurations and runs the benchmarks: Google Benchmark on
# Linux (its runs interleaved at random), then the QueryPerformanceCounter
# loop of the 32-bit Windows build under Wine; each then prints the longest
# event calls. Figures are noisy: compare each with its floor from the same run.
# "openrgb" runs the OpenRGB runtime's benchmarks instead (bench/openrgb.sh).
# Usage: scripts/bench.sh [native|win32|openrgb|all]   (BUILD_DIR sets the build folder)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
which=${1:-all}
usage="usage: sh scripts/bench.sh [native|win32|openrgb|all]"
case $which in
  native | win32 | openrgb | all) ;;
  *) echo "bench: unknown '$which'; $usage" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "bench: one word at most; $usage" >&2; exit 2; }
jobs=$(nproc)

# Debian builds Google Benchmark without NDEBUG, so it warns that it was
# "built as DEBUG": that is the timing library, not the Release code it times.
bench_quietly() {
  err=$(mktemp)
  status=0
  "$@" 2>"$err" || status=$?
  sed 's/^\*\*\*WARNING\*\*\* Library was built as DEBUG.*/note: Debian'"'"'s Google Benchmark library was built as DEBUG; the code it times is built Release (-O3)/' "$err" >&2
  rm -f "$err"
  [ "$status" -eq 0 ] || exit "$status"
}

if [ "$which" = native ] || [ "$which" = all ]; then
  cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLFXB_TESTS=OFF >/dev/null
  cmake --build "$build/native" --target lightfx_bench -j "$jobs" >/dev/null
  bench_quietly "$build/native/lib/lightfx_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true
  "$build/native/lib/lightfx_bench" worst
fi
if [ "$which" = win32 ] || [ "$which" = all ]; then
  cmake -S "$root" -B "$build/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLFXB_TESTS=OFF -DLFXB_BENCH=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
  cmake --build "$build/win32" --target lightfx_bench_win32 -j "$jobs" >/dev/null
  sh "$root/cmake/wine-run.sh" "$build/win32/wine" win32 "$build/win32/lib/lightfx_bench_win32.exe"
  sh "$root/cmake/wine-run.sh" "$build/win32/wine" win32 "$build/win32/lib/lightfx_bench_win32.exe" worst
  sh "$root/cmake/wine-run.sh" "$build/win32/wine" win32 --stop
fi
if [ "$which" = openrgb ] || [ "$which" = all ]; then
  # The OpenRGB benchmarks need the test server, which needs nlohmann-json alone.
  cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLFXB_TESTS=OFF >/dev/null
  cmake --build "$build/native" --target openrgb_paced openrgb_load openrgb-test-server -j "$jobs" >/dev/null
  cmake -S "$root" -B "$build/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLFXB_TESTS=OFF -DLFXB_BENCH=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
  cmake --build "$build/win32" --target openrgb_paced -j "$jobs" >/dev/null
  sh "$root/bench/openrgb.sh" "$build/native" "$build/win32"
fi
