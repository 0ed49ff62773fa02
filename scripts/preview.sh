#!/bin/sh
# Sets up the machine, builds the bridge, the stand-in runtime and the preview,
# and plays the showcase of every effect in the terminal. Arguments are passed
# on to lightfx-preview (try --help).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/setup.sh
cmake --preset native-release >/dev/null
cmake --build --preset native-release -j "$(nproc)" --target lightfx-preview >/dev/null
exec build/native-release/bin/lightfx-preview "$@"
