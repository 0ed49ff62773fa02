#!/bin/sh
# Makes the three packages into build/packages/: lightfx_bridge-<version>-linux-x86_64.tar.gz (the
# linux-package build, which loads on Debian 11 and later), -win32.zip and -win64.zip. Sets the
# machine up first (scripts/setup.sh package), then builds every target of the three builds; when
# any build fails it says which, with the end of its log, and makes no package at all.
# Logs: build/package-logs/ (LFXB_JOBS sets the parallel jobs; the default uses every core).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/setup.sh package
jobs=${LFXB_JOBS:-$(nproc)}
presets="linux-package win32 win64"
out=$root/build/packages
logs=$root/build/package-logs
# Packages from an earlier run must not pass for this run's.
rm -rf "$out" "$logs"
mkdir -p "$logs"
say() { echo "package: $*"; }

failed=""
for preset in $presets; do
  say "building $preset"
  log=$logs/$preset-build.log
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
    failed="$failed $preset"
    say "the $preset build FAILED; the end of its log (${log#"$root"/}):" >&2
    tail -n 20 "$log" | cut -c1-300 | sed 's/^/   /' >&2
  fi
done
if [ -n "$failed" ]; then
  say "no package made: the build of$failed failed" >&2
  exit 1
fi

for preset in $presets; do
  log=$logs/$preset-cpack.log
  if ! cpack --config "build/$preset/CPackConfig.cmake" -B "$out" >"$log" 2>&1; then
    say "packaging the $preset build FAILED (${log#"$root"/}):" >&2
    tail -n 20 "$log" | sed 's/^/   /' >&2
    rm -rf "$out"
    exit 1
  fi
done
rm -rf "$out/_CPack_Packages"
say "made, in build/packages/:"
ls "$out" | sed 's/^/   /'
