#!/bin/sh
# Sets up the machine, then builds and runs every test: the native build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows DLLs under
# Wine. Exits non-zero on the first failure.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/setup.sh
jobs=$(nproc)

stage() { echo "== $*"; }

stage "native (sanitizers)"
cmake --preset native-debug >/dev/null
cmake --build --preset native-debug -j "$jobs" >/dev/null
ctest --preset native-debug -j "$jobs"

stage "windows x86 under wine"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" >/dev/null
ctest --preset win32 -j "$jobs"

stage "windows x64 under wine"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs" >/dev/null
ctest --preset win64 -j "$jobs"

stage "fuzz (60 s from the seed corpus) and the first-use race (ThreadSanitizer)"
BUILD_DIR="$root/build/fuzz" sh scripts/fuzz.sh 60
sh tests/robust/tsan/check.sh "$root/build/tsan" 10

# @stages: further stages go above this line
