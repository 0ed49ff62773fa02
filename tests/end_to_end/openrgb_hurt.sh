#!/bin/sh
# A host plays player hurt through the bridge beside the OpenRGB runtime on a
# native test server; then the independent client reads the server back.
#   openrgb_hurt.sh SERVER DEVICES PERSONALITY SDK_DIR PREVIEW [ARGS...]
# PREVIEW [ARGS...] runs lightfx-preview (through Wine for a Windows build).
set -e
server=$1 devices=$2 personality=$3 sdk=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() {
  echo "openrgb_hurt ($personality): $*" >&2
  for f in "$work"/*.out "$work"/*.err; do [ -s "$f" ] && { echo "--- ${f##*/}"; cat "$f"; } >&2; done
  exit 1
}

"$server" --personality "$personality" --devices "$devices" >"$work/server.out" 2>"$work/server.err" </dev/null &
pid=$!
tries=0
until grep -q '^listening ' "$work/server.out"; do
  tries=$((tries + 1))
  [ $tries -le 200 ] || fail "the test server did not start"
  sleep 0.05
done
port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.out")
address=127.0.0.1:$port
# The bridge logs on the user's desktop: a private one (Wine's wrapper keeps its own).
mkdir -p "$work/home/Desktop"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"

# The default state first, so that every LED that must end dark was lit
# before; the run ends in hurt's first red step.
"$@" --runtime openrgb --server "$address" --at 0 default_state --at 0.2 player_hurt --duration 0.3 \
  --trace "$work/hurt.csv" >"$work/preview.out" 2>"$work/preview.err" || fail "the preview failed ($?)"

# The view, from every device's lights: keyboard and mouse at the front
# lower row, both boards at the middle middle row, the strip at the rear
# middle row; red right and front lower centre, no light elsewhere.
last=$(tail -n 1 "$work/hurt.csv" | tr -d '\r' | cut -d, -f5-)
want="00000000,FFFF0000,FFFF0000,,,,,,,,,,00000000,00000000,FFFF0000,,,,,,,00000000,00000000,FFFF0000,,,"
[ "$last" = "$want" ] || fail "the last frame shows $last, expected $want"
# The preview's own summary of the server.
tr -d '\r' <"$work/preview.out" | grep -Eq "^  Sim Mouse +11 LEDs: 11 at FF0000$" ||
  fail "the preview's summary of the server does not show the mouse red"

node "$sdk/read-colors.js" 127.0.0.1 "$port" >"$work/colors.json" 2>"$work/read.err" || fail "read-colors failed"
node "$here/hurt_expected.js" "$devices" "$personality" "$work/colors.json" || fail "wrong colours on the server"

# Nobody at that port any more: one line, exit 1, nothing played.
kill "$pid"
wait "$pid" || true
pid=
set +e
"$@" --runtime openrgb --server "$address" --at 0 player_hurt >"$work/none.out" 2>"$work/none.err"
status=$?
set -e
message="lightfx-preview: no OpenRGB server answers at $address (alienfx_init returned 1)"
[ $status -eq 1 ] || fail "with no server: exit $status, expected 1"
[ ! -s "$work/none.out" ] || fail "with no server: something was played"
[ "$(tr -d '\r' <"$work/none.err")" = "$message" ] || fail "with no server: expected the one line '$message'"
echo "openrgb_hurt ($personality): the server's LEDs are right; no server is one line"
