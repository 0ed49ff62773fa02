#!/bin/sh
# Builds the OpenRGB runtime, its tests and the test server with
# ThreadSanitizer and runs the runtime tests: the game thread and the sender
# share the frame and the model.
# Usage: tests/openrgb/runtime/tsan_check.sh [BUILD_DIR]
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-$root/build/tsan-openrgb}
flags=-fsanitize=thread
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS=$flags \
  -DCMAKE_CXX_FLAGS=$flags -DCMAKE_EXE_LINKER_FLAGS=$flags -DCMAKE_SHARED_LINKER_FLAGS=$flags >/dev/null
cmake --build "$out" -j "$(nproc)" --target openrgb_runtime_test lightfx_openrgb lightfx_openrgb_bridge \
  openrgb-test-server >/dev/null
log="$out/openrgb_runtime_test.log"
# The suppressions hold the one order that ThreadSanitizer cannot see (see the file).
# A forked child starts a sender of its own, which it refuses by default.
if ! TSAN_OPTIONS="halt_on_error=1 exitcode=66 die_after_fork=0 suppressions=$root/tests/openrgb/runtime/tsan.supp" \
  "$out/tests/openrgb_runtime_test" >"$log" 2>&1; then
  tail -n 60 "$log"
  exit 1
fi
echo "OpenRGB runtime: $(grep -c '^\[       OK \]' "$log") tests under ThreadSanitizer, no report"
