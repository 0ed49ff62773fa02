#!/bin/sh
# Runs a Windows test program (under Wine) beside native test servers, which
# it cannot start itself: one of the personality with the test devices, its
# harder variant where it has one, one that never answers, and the port of
# one that has gone. The options are those of runtime_host.cpp's
# live_options and variant_options.
#   with_servers.sh SERVER_DIR DEVICES PERSONALITY PROGRAM [ARGS...]
# The ports reach the program as LFX_TEST_LIVE_PORT, LFX_TEST_VARIANT_PORT (0
# for none), LFX_TEST_SILENT_PORT and LFX_TEST_DEAD_PORT, the personality as
# LFX_TEST_PERSONALITY.
set -e
server=$1/openrgb-test-server
devices=$2
personality=$3
shift 3
if [ ! -x "$server" ]; then
  echo "with_servers.sh: no native test server at $server (build the native-debug preset first)" >&2
  exit 1
fi
work=$(mktemp -d)
cleanup() {
  for pidfile in "$work"/*.pid; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Starts a server; prints its port once it listens.
start() {
  name=$1
  shift
  "$server" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null &
  echo $! >"$work/$name.pid"
  tries=0
  until grep -q '^listening ' "$work/$name.out" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ]; then
      cat "$work/$name.err" >&2
      return 1
    fi
    sleep 0.05
  done
  sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/$name.out"
}

case $personality in
  head) live_options="--profile Saved" variant_options="--stuck-writes 1 --late-writes" ;;
  0.9) live_options="" variant_options="--nagle" ;;
  *) live_options="" variant_options="" ;;
esac
# shellcheck disable=SC2086 # the options are words
LFX_TEST_LIVE_PORT=$(start live --personality "$personality" --devices "$devices" $live_options)
LFX_TEST_VARIANT_PORT=0
if [ -n "$variant_options" ]; then
  # shellcheck disable=SC2086
  LFX_TEST_VARIANT_PORT=$(start variant --personality "$personality" --devices "$devices" $variant_options)
fi
LFX_TEST_SILENT_PORT=$(start silent --personality 1.0rc3 --silent)
LFX_TEST_DEAD_PORT=$(start dead --personality 1.0rc3)
kill "$(cat "$work/dead.pid")"
rm -f "$work/dead.pid"
LFX_TEST_PERSONALITY=$personality
export LFX_TEST_LIVE_PORT LFX_TEST_VARIANT_PORT LFX_TEST_SILENT_PORT LFX_TEST_DEAD_PORT LFX_TEST_PERSONALITY
set +e
"$@"
status=$?
exit $status
