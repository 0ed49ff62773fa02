#!/bin/sh
# Builds the first-use race program with ThreadSanitizer and runs it a number
# of times (each run is one first use of every export).
# Usage: tests/robust/tsan/check.sh [BUILD_DIR] [RUNS]
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-$root/build/tsan}
runs=${2:-20}
mkdir -p "$out"
src=$root/src
wrap="-Wl,--wrap=_Z13clear_actionsv -Wl,--wrap=_Z11push_actionRK16alienfx_action_t"
wrap="$wrap -Wl,--wrap=_Z15is_front_actionRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_"
# shellcheck disable=SC2086
g++ -std=c++17 -O1 -g -fsanitize=thread -Wall -Wextra -Wshadow -Werror -I"$src" -I"$src/lightfx/abi" \
  "$src"/engine/action_queue.cpp "$src"/engine/engine.cpp "$src"/effects/color.cpp \
  "$src"/effects/flash_effects.cpp "$src"/effects/sweep_effects.cpp "$src"/lightfx/loader.cpp \
  "$src"/lightfx/passthrough.cpp "$src"/log/log_message.cpp "$src"/log/log_printf.cpp "$src"/log/log_write_line.cpp \
  "$src"/platform/platform_posix.cpp "$root"/tests/robust/tsan/first_use_race.cpp \
  $wrap -ldl -pthread -o "$out/first_use_race"
i=0
while [ "$i" -lt "$runs" ]; do
  TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$out/first_use_race"
  i=$((i + 1))
done
echo "first-use race: $runs runs, no ThreadSanitizer report"
