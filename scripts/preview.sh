#!/bin/sh
# The main job: installs what the preview needs (scripts/setup.sh preview),
# builds the bridge, the stand-in runtime, lightfx-preview and the example
# host (native-release), and plays the showcase of every effect in the
# terminal. Arguments are passed on to lightfx-preview (try --help).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/setup.sh preview >&2
log=build/native-release-build.log
mkdir -p build
echo "preview: building build/native-release (log: $log)" >&2
if ! { cmake --preset native-release && cmake --build --preset native-release -j "$(nproc)" \
         --target lightfx-preview example_host; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  exit 1
fi
exec build/native-release/bin/lightfx-preview "$@"
