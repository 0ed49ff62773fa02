#!/bin/sh
# Sets up the machine (scripts/setup.sh test), then builds and runs every test: the native build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows DLLs under
# Wine. Exits non-zero on the first failure.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/setup.sh test
jobs=${LFXB_JOBS:-$(nproc)}  # LFXB_JOBS: fewer on a shared machine

stage() { echo "== $*"; }

# Quiet on success: the build's output and each test's line only on failure,
# ctest's summary always.
build() {
  log=$(mktemp)
  if ! { cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"; } >"$log" 2>&1; then
    cat "$log"; rm -f "$log"; exit 1
  fi
  rm -f "$log"
}
run_tests() {
  log=$(mktemp)
  if ! ctest --preset "$1" -j "$jobs" >"$log" 2>&1; then
    cat "$log"; rm -f "$log"; exit 1
  fi
  sed -n '/tests passed/,$p' "$log"
  ran=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log")
  skipped=$(sed -n '/did not run/,$p' "$log" | grep -c '(Skipped)' || true)
  total=$((total + ${ran:-0} - skipped))
  total_skipped=$((total_skipped + skipped))
  rm -f "$log"
}
total=0
total_skipped=0

stage "format"
if command -v clang-format >/dev/null 2>&1 && command -v git >/dev/null 2>&1 && [ -d .git ]; then
  git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
fi

stage "native (sanitizers)"
build native-debug
run_tests native-debug

stage "windows x86 under wine"
build win32
run_tests win32

stage "windows x64 under wine"
build win64
run_tests win64

stage "fuzz (60 s from the seed corpus, 20 s of OpenRGB replies) and the first-use race (ThreadSanitizer)"
# In a temporary folder of its own, which it must leave empty.
fuzz_tmp=$(mktemp -d)
TMPDIR="$fuzz_tmp" BUILD_DIR="$root/build/fuzz" sh scripts/fuzz.sh 60 20
if [ -n "$(ls -A "$fuzz_tmp")" ]; then
  echo "fuzz: left behind in the temporary folder:" $(ls -A "$fuzz_tmp")
  exit 1
fi
rmdir "$fuzz_tmp"
sh tests/robust/tsan/check.sh "$root/build/tsan" 10
sh tests/openrgb/runtime/tsan_check.sh "$root/build/tsan-openrgb"

stage "the commands that README.md and docs/*.md show"
sh scripts/check-docs.sh

# @stages: further stages go above this line

echo "tests: $total passed, 0 failed, $total_skipped skipped"
