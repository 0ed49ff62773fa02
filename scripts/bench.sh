#!/bin/sh
# Builds release configurations and runs the benchmarks: Google Benchmark on
# Linux, then the QueryPerformanceCounter loop of the 32-bit Windows build
# under Wine. Figures are noisy: compare each with its floor from the same run.
# Usage: scripts/bench.sh [native|win32|all]   (BUILD_DIR sets the build folder)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
which=${1:-all}
jobs=$(nproc)

if [ "$which" != win32 ]; then
  # With the tests configured: the OpenRGB benchmark needs the test server.
  cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLFXB_TESTS=ON >/dev/null
  cmake --build "$build/native" --target lightfx_bench openrgb_bench -j "$jobs" >/dev/null
  # Debian builds Google Benchmark without NDEBUG, so it warns that it was
  # "built as DEBUG": that is the timing library, not the Release bridge it times.
  err=$(mktemp)
  status=0
  "$build/native/lib/lightfx_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 2>"$err" || status=$?
  sed 's/^\*\*\*WARNING\*\*\* Library was built as DEBUG.*/note: Debian'"'"'s Google Benchmark library was built as DEBUG; the bridge it times is built Release (-O3)/' "$err" >&2
  rm -f "$err"
  [ "$status" -eq 0 ] || exit "$status"
  "$build/native/bin/openrgb_bench"
fi
if [ "$which" != native ]; then
  cmake -S "$root" -B "$build/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLFXB_TESTS=OFF -DLFXB_BENCH=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
  cmake --build "$build/win32" --target lightfx_bench_win32 -j "$jobs" >/dev/null
  sh "$root/cmake/wine-run.sh" "$build/win32/wine" win32 "$build/win32/lib/lightfx_bench_win32.exe"
  sh "$root/cmake/wine-run.sh" "$build/win32/wine" win32 --stop
fi
