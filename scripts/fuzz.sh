#!/bin/sh
# Builds the libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time from the
# committed seed corpus, then prints the figures.
# Then the same for the OpenRGB reply parser, seeded from the recorded replies,
# and for its settings parser (OPENRGB_SECONDS each).
# Usage: scripts/fuzz.sh [SECONDS [OPENRGB_SECONDS]]   (default 60 and 20; BUILD_DIR sets the build folder)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
openrgb_seconds=${2:-20}
build=${BUILD_DIR:-$root/build/fuzz}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DLFXB_SANITIZE=ON -DLFXB_TESTS=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" --target lightfx_fuzz openrgb_fuzz openrgb_settings_fuzz -j "$(nproc)" >/dev/null
# New inputs go to a working corpus in the build folder; the committed seeds
# are only read.
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"
"$build/bin/lightfx_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/" "$build/fuzz-corpus" "$root/fuzz/corpus" \
  2>"$build/fuzz.log" || { tail -n 60 "$build/fuzz.log"; exit 1; }
grep -E "^(lightfx_fuzz:|stat::number_of_executed_units|stat::peak_rss_mb)|^Done" "$build/fuzz.log"


# The OpenRGB link's framing (each recorded reply in one piece; four blocks
# of a read) and the built runtime against a scripted server (answering as
# each recorded server did, with a notice between), SEQUENCE_SECONDS each.
sequence_seconds=${SEQUENCE_SECONDS:-15}
cmake --build "$build" --target openrgb_link_fuzz openrgb_session_fuzz -j "$(nproc)" >/dev/null
mkdir -p "$build/openrgb-link-seeds" "$build/openrgb-session-seeds" "$build/openrgb-link-corpus" \
  "$build/openrgb-session-corpus"
for file in "$root"/tests/openrgb/captures/*-p[0-6]-*.bin; do
  name=$(basename "$file" .bin)
  mode=$(echo "$name" | sed 's/^[^-]*-p\([0-9]\)-.*/\1/')
  case "$name" in *controller-data*) ;; *) mode=$((mode + 8)) ;; esac
  { printf "\\$(printf %03o "$mode")\\000"; cat "$file"; } >"$build/openrgb-link-seeds/$name"
done
( printf '\065\000'; cd "$root"/tests/openrgb/captures && cat 1.0rc3-p5-controller-data-[0-3].bin ) \
  >"$build/openrgb-link-seeds/four-blocks-1.0rc3-p5"
for person in 0 1 2 3; do
  { printf "\\00$person"; printf '\000%.0s' 1 2 3 4 5 6 7 8 9 10 11 12; } >"$build/openrgb-session-seeds/answers-$person"
  { printf "\\00$person"; printf '\000%.0s' 1 2 3 4 5 6 7 8; printf '\005'; printf '\000%.0s' 1 2 3 4 5 6 7 8; } \
    >"$build/openrgb-session-seeds/notice-$person"
  { printf "\\00$person"; printf '\011\074'; } >"$build/openrgb-session-seeds/answering-$person"
done
for target in link session; do
  "$build/bin/openrgb_${target}_fuzz" -max_total_time="$sequence_seconds" -max_len=16384 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" \
    "$build/openrgb-$target-corpus" "$build/openrgb-$target-seeds" 2>"$build/openrgb-$target-fuzz.log" ||
    { tail -n 60 "$build/openrgb-$target-fuzz.log"; exit 1; }
  grep -E "^stat::number_of_executed_units|^openrgb_session_fuzz:|^Done" "$build/openrgb-$target-fuzz.log"
done
# OpenRGB seeds: each recorded reply behind a byte that names the protocol it
# was laid out for, and one whole session of 1.0rc3 and of head at 6.
seeds="$build/openrgb-seeds"
mkdir -p "$seeds" "$build/openrgb-corpus"
for file in "$root"/tests/openrgb/captures/*.bin; do
  name=$(basename "$file" .bin)
  protocol=$(echo "$name" | sed 's/^[^-]*-p\([0-9]\)-.*/\1/')
  { printf "\\$(printf %03o "$protocol")"; cat "$file"; } >"$seeds/$name"
done
{ printf '\005'; cat "$root"/tests/openrgb/captures/1.0rc3-p5-protocol-version.bin \
    "$root"/tests/openrgb/captures/1.0rc3-p5-controller-count.bin \
    "$root"/tests/openrgb/captures/1.0rc3-p5-device-list-updated.bin \
    "$root"/tests/openrgb/captures/1.0rc3-p5-controller-data-[0-4].bin; } >"$seeds/session-1.0rc3-p5"
( printf '\006'; cd "$root"/tests/openrgb/captures && cat head-p6-protocol-version.bin head-p6-server-name.bin \
    head-p6-ack-protocol-version.bin head-p6-server-flags.bin head-p6-ack-client-flags.bin \
    head-p6-controller-count.bin head-p6-ack-count.bin head-p6-controller-data-[0-4].bin head-p6-ack-data.bin \
    head-p6-signalupdate-updateleds.bin head-p6-signalupdate-updatemode.bin head-p6-detection-progress-first.bin \
    head-p6-profile-about-to-load.bin head-p6-active-profile-changed.bin ) >"$seeds/session-head-p6"
"$build/bin/openrgb_fuzz" -max_total_time="$openrgb_seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -malloc_limit_mb=64 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/openrgb-" \
  "$build/openrgb-corpus" "$seeds" 2>"$build/openrgb-fuzz.log" || { tail -n 60 "$build/openrgb-fuzz.log"; exit 1; }
grep -E "^(openrgb_fuzz:|stat::number_of_executed_units|stat::peak_rss_mb)|^Done" "$build/openrgb-fuzz.log"
"$build/bin/openrgb_settings_fuzz" -max_total_time="$openrgb_seconds" -max_len=4096 -timeout=10 -create_missing_dirs=1 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/settings-" "$build/settings-corpus" "$root/fuzz/settings-corpus" 2>"$build/settings-fuzz.log" && grep -E "^stat::number_of_executed_units|^Done" "$build/settings-fuzz.log" || { tail -n 60 "$build/settings-fuzz.log"; exit 1; }
