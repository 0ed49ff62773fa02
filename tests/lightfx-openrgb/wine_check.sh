#!/bin/sh
# The player tool's Windows build under Wine, beside the native test servers
# (run by with_servers.sh): status and check as a player runs them, from a
# folder of their own holding the settings, with their output and exit status.
#   wine_check.sh TOOL_EXE EMULATOR...
set -u
tool=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
cp "$tool" "$dir/lightfx-openrgb.exe"
printf 'server = 127.0.0.1:%s\r\n\r\n[placement]\r\nTest Mouse = front lower left\r\n' "$LFX_TEST_LIVE_PORT" >"$dir/lightfx-openrgb.ini"
printf '[placement]\r\nTest Mouse = frnt lower left\r\n' >"$dir/bad.ini"
cd "$dir"
failed=0
# expect WHAT STATUS PATTERN [ENV=VALUE] -- ARGS: the tool's status, and PATTERN in what it printed.
expect() {
  what=$1 want=$2 pattern=$3
  shift 3
  env_words=""
  while [ "$1" != "--" ]; do
    env_words="$env_words $1"
    shift
  done
  shift
  # shellcheck disable=SC2086 # the variables are words
  env $env_words "$@" >out.txt 2>&1 </dev/null
  got=$?
  if [ "$got" -ne "$want" ] || ! grep -Eq "$pattern" out.txt; then
    echo "FAILED: $what: status $got (wanted $want), output:"
    cat out.txt
    failed=1
  else
    echo "ok: $what"
  fi
}
expect "status" 0 'Test Mouse / Wheel \(2 LEDs\)' -- "$@" "$dir/lightfx-openrgb.exe" status
expect "status by the settings" 0 'by settings: front lower left 0-1' -- "$@" "$dir/lightfx-openrgb.exe" status
expect "check of the settings beside it" 0 'every line is used' -- "$@" "$dir/lightfx-openrgb.exe" check
expect "check of a misspelt location" 1 "2: IGNORED: .*'front lower left'" -- "$@" "$dir/lightfx-openrgb.exe" check bad.ini
expect "a server that does not answer" 1 'no OpenRGB server answers at 127\.0\.0\.1:[0-9]+ \(from LFX_OPENRGB_SERVER\)' \
  "LFX_OPENRGB_SERVER=127.0.0.1:$LFX_TEST_DEAD_PORT" -- "$@" "$dir/lightfx-openrgb.exe" status
expect "an unknown command" 2 "unknown command 'frobnicate'" -- "$@" "$dir/lightfx-openrgb.exe" frobnicate
exit $failed
