#!/bin/sh
# Makes the Debian 11 ("bullseye": glibc 2.31, GCC 10) tree that the Linux package links against and
# that its test runs a game in, unless it is there already:
#   sh scripts/debian11-tree.sh [DIR]
# DIR is $LFXB_DEBIAN11, else /var/cache/lightfx-bridge/bullseye: outside the clone, so that clones
# and fresh build folders share it. Needs root (debootstrap, chroot), the debootstrap package and
# the Debian mirror. Two set-ups at once take turns on a lock; a half-made tree is never used.
set -e
dir=${1:-${LFXB_DEBIAN11:-/var/cache/lightfx-bridge/bullseye}}
mirror=${LFXB_DEBIAN_MIRROR:-http://deb.debian.org/debian}
# What the tree holds; a tree made with another list is made again.
contents="bullseye minbase gcc libc6-dev, relative library links"
say() { echo "setup (Debian 11 tree): $*"; }
[ "$(cat "$dir/.lightfx-tree" 2>/dev/null)" = "$contents" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO mkdir -p "$(dirname "$dir")"
lock=$dir.lock
$SUDO touch "$lock"
exec 9<"$lock"
flock 9
[ "$(cat "$dir/.lightfx-tree" 2>/dev/null)" = "$contents" ] && exit 0

new=$dir.new
$SUDO rm -rf "$new"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
say "making $dir from $mirror (debootstrap)"
begin=$(date +%s)
if ! $SUDO debootstrap --variant=minbase --include=gcc,libc6-dev bullseye "$new" "$mirror" >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  say "debootstrap failed: check the Debian mirror and the network" >&2
  exit 1
fi
# The development links point at /lib/...: inside the tree that is the tree's own C library, but a
# linker that uses the tree from outside (--sysroot) would follow them to this system's. Made
# relative, they lead to the tree's from inside and outside alike.
find "$new/usr/lib/x86_64-linux-gnu" "$new/usr/lib64" -maxdepth 1 -type l -lname '/*' | while read -r link; do
  $SUDO ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$new$(readlink "$link")")" "$link"
done
echo "$contents" | $SUDO tee "$new/.lightfx-tree" >/dev/null
$SUDO rm -rf "$dir"
$SUDO mv "$new" "$dir"
say "made $dir in $(($(date +%s) - begin)) s ($($SUDO du -sm "$dir" | cut -f1) MB)"
