#!/bin/sh
# The Linux package on the oldest system it is for, as a game there meets it:
#   sh tests/package/debian11_check.sh [PACKAGE]
# PACKAGE is build/packages/lightfx_bridge-*-linux-x86_64.tar.gz (scripts/package.sh makes it).
# - Every library in it and the tools of its build (lightfx-preview, example_host) ask for no glibc
#   newer than 2.31 and no libstdc++, libgcc or C++ ABI newer than GCC 10's, and need no library
#   beyond the C library's own and libgcc_s.
# - Its contents and exports, as every build's package_contents test checks them.
# - In the Debian 11 tree (scripts/debian11-tree.sh) the package's example host, built there with
#   its GCC 10, loads the packaged bridge with the stand-in runtime beside it and plays an effect,
#   its lights read back, and the build's lightfx-preview plays the showcase there as its committed
#   trace has it; and with the OpenRGB runtime beside it, against the OpenRGB test server
#   running on this system (build/native-debug/bin/openrgb-test-server, or $LFXB_NATIVE_BIN_DIR),
#   it finds the server's devices and plays; the build's lightfx-preview, run there too, plays
#   through that runtime and reads the server's colours back. Both write their log on the desktop.
# Needs root for chroot.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=${LFXB_DEBIAN11:-/var/cache/lightfx-bridge/bullseye}
package=${1:-$(ls "$root"/build/packages/lightfx_bridge-*-linux-x86_64.tar.gz 2>/dev/null | head -n 1)}
tools=$root/build/linux-package/bin
server=${LFXB_NATIVE_BIN_DIR:-$root/build/native-debug/bin}/openrgb-test-server
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
fail() { echo "debian11_check: $*" >&2; exit 1; }
[ -f "$package" ] || fail "no Linux package (sh scripts/package.sh makes it)"
[ -f "$tree/.lightfx-tree" ] || fail "no Debian 11 tree at $tree (sh scripts/setup.sh test makes it)"
[ -x "$server" ] || fail "no OpenRGB test server at $server (the native-debug build makes it)"

# Inside the tree, removed at the end; the server's output in TMPDIR.
work=$($SUDO mktemp -d "$tree/tmp/lightfx-check.XXXXXX")
inside=${work#"$tree"}
server_out=$(mktemp "${TMPDIR:-/tmp}/lightfx-server.XXXXXX")
contents=$(mktemp -d "${TMPDIR:-/tmp}/lightfx-contents.XXXXXX")
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  $SUDO rm -rf "$work"
  rm -rf "$server_out" "$contents"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

$SUDO tar -xzf "$package" -C "$work"
unpacked=$(basename "$package" .tar.gz)
pkg=$work/$unpacked

# --- symbol versions: the highest each file asks for of each library, against the floor ---
# The newest versions of Debian 11's glibc, and of GCC 10's libstdc++ and libgcc_s.
floor="GLIBC 2.31
GLIBCXX 3.4.28
CXXABI 1.3.12
GCC 7.0.0"
# What every glibc system has, and libgcc_s, which every system with a C++ program has.
system_libraries="libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 libgcc_s.so.1 ld-linux-x86-64.so.2"
checked=0
for file in "$pkg"/lib/*.so "$pkg"/test-tools/stand-in-runtime/*.so "$pkg"/openrgb-runtime/*.so \
  "$tools/lightfx-preview" "$tools/example_host"; do
  shown=${file#"$work"/}
  shown=${shown#"$root"/}
  [ -f "$file" ] || fail "missing: $shown"
  asked=$(objdump -T "$file" | grep -oE '\b(GLIBC|GLIBCXX|CXXABI|GCC)_[0-9][0-9.]*' | sort -u)
  echo "$floor" | while read -r name highest; do
    newest=$(printf '%s\n' "$asked" | sed -n "s/^${name}_//p" | sort -V | tail -n 1)
    [ -z "$newest" ] && continue
    if [ "$(printf '%s\n%s\n' "$newest" "$highest" | sort -V | tail -n 1)" != "$highest" ]; then
      fail "$shown asks for ${name}_$newest, newer than ${name}_$highest"
    fi
  done || exit 1
  for library in $(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }'); do
    case " $system_libraries " in
      *" $library "*) ;;
      *) fail "$shown needs $library, which not every system has" ;;
    esac
  done
  echo "$shown: $(printf '%s\n' "$asked" | sort -V | tr '\n' ' ')"
  checked=$((checked + 1))
done
echo "symbol versions: $checked files within glibc 2.31 and GCC 10, needing system libraries only"

# --- contents and exports ---
cmake -DBUILD_DIR="$root/build/linux-package" -DWORK_DIR="$contents/check" -DCPACK=cpack -DOBJDUMP=objdump \
  -DPLATFORM=linux -DDEF_FILE="$root/src/exports/lightfx_bridge.def" \
  -DRUNTIME_DEF_FILE="$root/build/linux-package/def/LightFx.def" -P "$root/tests/package/check_package.cmake" >"$contents/log" 2>&1 ||
  { cat "$contents/log" >&2; fail "the package's contents or exports are wrong"; }
echo "contents and exports: as expected"

# --- a game on Debian 11 ---
# Each game folder holds the bridge with one runtime beside it, where the bridge looks first.
$SUDO mkdir -p "$work/stand-in-game" "$work/openrgb-game" "$work/home/Desktop"
$SUDO cp "$pkg/lib/liblightfx_bridge.so" "$pkg/test-tools/stand-in-runtime/libLightFx.so" "$work/stand-in-game/"
$SUDO cp "$pkg/lib/liblightfx_bridge.so" "$pkg/openrgb-runtime/libLightFx.so" "$work/openrgb-game/"
$SUDO cp "$tools/lightfx-preview" "$work/"
in_tree() {  # COMMAND: run in the tree, in the package's folder, with a home of its own
  $SUDO chroot "$tree" /usr/bin/env -i PATH=/usr/bin:/bin HOME="$inside/home" LFX_OPENRGB_SERVER="$address" \
    /bin/sh -c "cd $inside/$unpacked && $1"
}
address=""
in_tree 'gcc --version | head -n 1; ldd --version | head -n 1'
in_tree 'gcc -std=c99 -Wall -Wextra -Werror -Iinclude -o ../host examples/example_host.c examples/bridge_loader_posix.c -ldl'

output=$(in_tree "../host $inside/stand-in-game/liblightfx_bridge.so --check" 2>&1) ||
  { echo "$output" >&2; fail "the host on Debian 11 did not play on the stand-in runtime"; }
echo "$output" | sed 's/^/stand-in: /'
log=$work/home/Desktop/LFX2_Test_Dummy_Log.txt
grep -q '^\[CALL\] GetProcAdress: LFX_Initialize$' "$log" || fail "no log of the stand-in's load on the desktop"
# Every effect, frame by frame, as the committed trace of this C library's run has it.
output=$(in_tree "../lightfx-preview --bridge $inside/stand-in-game/liblightfx_bridge.so --seed 1 --quiet \
  --trace ../showcase.csv" 2>&1) || { echo "$output" >&2; fail "lightfx-preview on Debian 11 did not play the showcase"; }
cmp "$work/showcase.csv" "$root/tests/preview/golden/showcase-seed1-glibc.csv" >&2 ||
  fail "the showcase on Debian 11 differs from tests/preview/golden/showcase-seed1-glibc.csv"
echo "stand-in: the showcase's trace is the committed one"

# The recorded devices, each in an effect of its own when the game starts.
node "$root/tests/end_to_end/devices_in_an_effect.js" "$root/tests/openrgb/captures/devices.json" "$work/devices.json" || fail "cannot write the devices in an effect"
"$server" --personality 1.0rc3 --devices "$work/devices.json" >"$server_out" &
server_pid=$!
tries=0
until grep -q '^listening' "$server_out"; do
  tries=$((tries + 1))
  [ "$tries" -lt 300 ] && kill -0 "$server_pid" 2>/dev/null || fail "the OpenRGB test server did not start"
  sleep 0.1
done
address=$(sed -n 's/^listening //p' "$server_out")
$SUDO rm -f "$log"
output=$(in_tree "../host $inside/openrgb-game/liblightfx_bridge.so" 2>&1) ||
  { echo "$output" >&2; fail "the host on Debian 11 did not play on the OpenRGB runtime"; }
echo "$output" | sed 's/^/openrgb: /'
echo "$output" | grep -q '^devices: 5$' || fail "the host did not see the test server's 5 devices"
echo "$output" | grep -q '^device 0: "Sim Keyboard", type 5' || fail "the host did not see the test server's keyboard"
grep -q '^\[CALL\] GetProcAdress: LFX_Initialize$' "$log" || fail "no log of the OpenRGB runtime's load on the desktop"

output=$(in_tree "../lightfx-preview --bridge $inside/openrgb-game/liblightfx_bridge.so \
  --runtime openrgb --server $address --at 0 player_hurt --duration 0.2" 2>&1) ||
  { echo "$output" >&2; fail "lightfx-preview on Debian 11 did not play on the OpenRGB runtime"; }
echo "$output" | sed -n '/holds/,$p' | sed 's/^/preview: /'
# After the hurt effect's first step the keyboard's right third is red on the server.
echo "$output" | grep -qE '^  Sim Keyboard +134 LEDs: 81 at 000000, 53 at FF0000$' ||
  { echo "$output" >&2; fail "the server does not hold the effect's colours"; }
echo "Debian 11: the package loads and plays with both runtimes"
