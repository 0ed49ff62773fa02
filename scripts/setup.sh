#!/bin/sh
# Installs what a fresh Debian bookworm machine lacks for one job, and does
# nothing when all of it is there:
#   setup.sh preview   the main job: CMake, Ninja, g++ and stb (the default)
#   setup.sh test      every test as well: MinGW-w64, 32- and 64-bit Wine (this
#                      adds the i386 architecture), clang, GoogleTest, Google
#                      Benchmark, clang-format, zip
# Says what it installs, how many packages and how large, and counts them off.
set -e
job=${1:-preview}
preview_packages="cmake ninja-build g++ libstb-dev"
test_packages="$preview_packages clang clang-format libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev
               g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 zip unzip util-linux less
               nlohmann-json3-dev nodejs"
case $job in
  preview) wanted=$preview_packages ;;
  test) wanted=$test_packages ;;
  *) echo "usage: sh scripts/setup.sh [preview|test]" >&2; exit 2 ;;
esac

need=""
for pkg in $wanted; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need="$need $pkg"
done
# npm comes with some nodejs builds and is a package of its own in Debian's.
[ "$job" = test ] && ! command -v npm >/dev/null 2>&1 && need="$need npm"
[ -z "$need" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
case $need in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386 ;;
esac
echo "setup ($job): updating the package lists"
$SUDO apt-get update -qq
# What apt would fetch: one line per package, with its size in bytes.
uris=$(apt-get install --print-uris -qq --no-install-recommends $need)
count=$(apt-get install --simulate -qq --no-install-recommends $need | grep -c '^Inst ' || true)
bytes=$(printf '%s\n' "$uris" | awk '{ s += $3 } END { print s + 0 }')
echo "setup ($job): installing$need"
echo "setup ($job): $count packages, $((bytes / 1000000)) MB to download"
# apt's own output is long; one line per package set up is enough to show progress.
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $need 2>&1 |
  awk -v total="$count" -v job="$job" '
    /^Setting up / { n++; printf "setup (%s): [%d/%d] %s\n", job, n, total, $3; fflush() }
    /^E: / { print; fflush() }'
# awk hides apt's status: check that everything is there now.
for pkg in $need; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    { echo "setup ($job): $pkg did not install (apt-get install $pkg shows why)" >&2; exit 1; }
done
