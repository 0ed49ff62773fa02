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

# Starts a test server with the devices of file $1; sets pid, port and address.
# Each server writes a file of its own: a later one never reads an earlier
# one's "listening" line.
servers=0
start_server() {
  servers=$((servers + 1))
  server_out="$work/server$servers.out"
  "$server" --personality "$personality" --devices "$1" >"$server_out" 2>"$work/server$servers.err" </dev/null &
  pid=$!
  tries=0
  port=
  while [ -z "$port" ]; do
    # Its first line, once whole (its newline written), names the port.
    if [ "$(wc -l <"$server_out")" -ge 1 ]; then
      port=$(sed -n '1s/^listening 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$server_out")
      [ -n "$port" ] || fail "the test server's first line is not 'listening 127.0.0.1:PORT'"
      break
    fi
    kill -0 "$pid" 2>/dev/null || fail "the test server exited before listening"
    tries=$((tries + 1))
    [ $tries -le 600 ] || fail "the test server did not start within 30 s"
    sleep 0.05
  done
  address=127.0.0.1:$port
}
stop_server() {
  kill "$pid"
  wait "$pid" || true
  pid=
}
# The preview refuses to play: exit 1, nothing on standard output, and the one line $1.
expect_refusal() {
  message=$1
  shift
  set +e
  "$@" --runtime openrgb --server "$address" --at 0 player_hurt >"$work/refused.out" 2>"$work/refused.err"
  status=$?
  set -e
  [ $status -eq 1 ] || fail "expected exit 1 and '$message', got exit $status"
  [ ! -s "$work/refused.out" ] || fail "expected nothing played before '$message'"
  [ "$(tr -d '\r' <"$work/refused.err")" = "$message" ] || fail "expected the one line '$message'"
}

# The recorded devices, each in an effect of its own when the game starts.
node "$here/devices_in_an_effect.js" "$devices" "$work/devices.json" || fail "cannot write the devices in an effect"
devices=$work/devices.json
start_server "$devices"
# The bridge logs on the user's desktop: a private one (Wine's wrapper keeps its own).
mkdir -p "$work/home/Desktop"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"

# The default state first, so that every LED that must end dark was lit
# before; the run ends in hurt's first red step.
"$@" --runtime openrgb --server "$address" --at 0 default_state --at 0.2 player_hurt --duration 0.3 \
  --trace "$work/hurt.csv" >"$work/preview.out" 2>"$work/preview.err" || fail "the preview failed ($?)"

# The view, from every device's lights: the keyboard's keys in all three
# front rows (its underglow too) and the mouse at the front lower one, both
# boards at the middle middle row, the strip at the rear middle row; red right
# and front lower centre, no light elsewhere.
last=$(tail -n 1 "$work/hurt.csv" | tr -d '\r' | cut -d, -f5-)
want="00000000,FFFF0000,FFFF0000,00000000,00000000,FFFF0000,00000000,00000000,FFFF0000,,,,00000000,00000000,FFFF0000,,,,,,,00000000,00000000,FFFF0000,,,"
[ "$last" = "$want" ] || fail "the last frame shows $last, expected $want"
# The preview's own summary of the server.
tr -d '\r' <"$work/preview.out" | grep -Eq "^  Sim Mouse +11 LEDs: 11 at FF0000$" ||
  fail "the preview's summary of the server does not show the mouse red"

node "$sdk/read-colors.js" 127.0.0.1 "$port" >"$work/colors.json" 2>"$work/read.err" || fail "read-colors failed"
node "$here/hurt_expected.js" "$devices" "$personality" "$work/colors.json" || fail "wrong colours on the server"

# A copy of the build's runtime folder whose settings leave the mouse to
# OpenRGB: a device without lights, which the view leaves out and the runtime
# never writes, so that on a fresh server it stays dark.
stop_server
start_server "$devices"
eval "preview=\${$#}"
built="$(dirname "$preview")/../runtimes/openrgb"
mkdir "$work/kept-dark"
for file in LightFx.dll lightfx_bridge.dll libLightFx.so liblightfx_bridge.so; do
  if [ -f "$built/$file" ]; then
    cp "$built/$file" "$work/kept-dark/"
    case $file in *bridge*) bridge=$work/kept-dark/$file ;; esac
  fi
done
printf '[placement]\nSim Mouse = none\n' >"$work/kept-dark/lightfx-openrgb.ini"
case $preview in *.exe) bridge="Z:$bridge" ;; esac  # Wine's drive for the Linux root
"$@" --runtime openrgb --bridge "$bridge" --server "$address" --at 0 default_state --at 0.2 player_hurt \
  --duration 0.3 --trace "$work/dark.csv" >"$work/preview.out" 2>"$work/preview.err" || fail "the preview failed ($?)"
last=$(tail -n 1 "$work/dark.csv" | tr -d '\r' | cut -d, -f5-)
[ "$last" = "$want" ] || fail "with the mouse left to OpenRGB, the last frame shows $last, expected $want"
node "$sdk/read-colors.js" 127.0.0.1 "$port" >"$work/colors.json" 2>"$work/read.err" || fail "read-colors failed"
node "$here/hurt_expected.js" "$devices" "$personality" "$work/colors.json" "Sim Mouse" ||
  fail "wrong colours on the server with the mouse left to OpenRGB"

# Nobody at that port any more; then a server without devices.
stop_server
expect_refusal "lightfx-preview: no OpenRGB server answers at $address (the runtime sees no device): start OpenRGB's SDK server (its SDK Server tab, or openrgb --server) and check the address and the port (--server HOST:PORT)" "$@"
echo '{"devices": []}' >"$work/no-devices.json"
start_server "$work/no-devices.json"
expect_refusal "lightfx-preview: the OpenRGB server at $address has no devices (alienfx_init returned 3)" "$@"
stop_server
echo "openrgb_hurt ($personality): the server's LEDs are right; no server, or no devices, is one line"
