#!/bin/sh
# The OpenRGB runtime's benchmarks (scripts/bench.sh openrgb builds and runs
# them): a paced game through the bridge against the test server's 1.0rc3
# personality, the OpenRGB runtime beside the do-nothing one and one that only
# hands frames to a thread, round after round (ranges over the rounds),
# natively and for the 32-bit DLL under Wine; then the native load benchmarks
# (openrgb_load).
#   bench/openrgb.sh NATIVE_BUILD [WIN32_BUILD]
# OPENRGB_BENCH_ROUNDS (3) and OPENRGB_BENCH_SECONDS (4, per rate and colour
# kind) set the length.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
native=$1
win32=${2:-}
rounds=${OPENRGB_BENCH_ROUNDS:-3}
seconds=${OPENRGB_BENCH_SECONDS:-4}
tmp=$(mktemp -d)
server_pid=
cleanup() {
  [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; }
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

"$native/bin/openrgb-test-server" --personality 1.0rc3 --devices "$root/tests/openrgb/runtime/devices.json" \
  >"$tmp/server" &
server_pid=$!
for _ in $(seq 50); do grep -q listening "$tmp/server" && break; sleep 0.1; done
port=$(sed -n 's/^listening 127\.0\.0\.1://p' "$tmp/server")
[ -n "$port" ] || { echo "openrgb.sh: the test server did not start" >&2; exit 1; }
export LFX_OPENRGB_SERVER="127.0.0.1:$port"

# Each round runs the do-nothing runtime, the hand-over floor, then the OpenRGB
# runtime, in processes of their own.
paced_rounds() {  # RESULTS PROGRAM-PREFIX... -- BRIDGE-FOLDER-PREFIX BRIDGE-NAME
  results=$1
  shift
  for round in $(seq "$rounds"); do
    "$@" run "$bridge_root/bench/null_runtime/$bridge_name" null "$round" "$seconds" >>"$results"
    "$@" run "$bridge_root/bench/handover_floor_runtime/$bridge_name" floor "$round" "$seconds" >>"$results"
    "$@" run "$bridge_root/runtimes/openrgb/$bridge_name" openrgb "$round" "$seconds" latency >>"$results"
  done
}

echo "== Paced game through the bridge, native ($rounds rounds of ${seconds} s per row; per LFX_Light + LFX_Update)"
# No desktop folder under this home: the bridge's log lines are dropped.
bridge_root=$native bridge_name=liblightfx_bridge.so HOME="$tmp" paced_rounds "$tmp/native" "$native/bin/openrgb_paced"
"$native/bin/openrgb_paced" summary "$tmp/native"

if [ -n "$win32" ]; then
  echo "== Paced game through the bridge, 32-bit DLLs under Wine ($rounds rounds of ${seconds} s per row)"
  wine_run="sh $root/cmake/wine-run.sh $win32/wine win32"
  bridge_root="Z:$win32" bridge_name=lightfx_bridge.dll paced_rounds "$tmp/win32" $wine_run "$win32/bin/openrgb_paced.exe"
  $wine_run --stop
  "$native/bin/openrgb_paced" summary "$tmp/win32"
fi

kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=
if [ -x "$native/bin/openrgb_load" ]; then
  echo "== Under load (native)"
  "$native/bin/openrgb_load"
fi
