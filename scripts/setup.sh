#!/bin/sh
# Installs what a fresh Debian bookworm machine lacks for one job, and does
# nothing when all of it is there:
#   setup.sh preview   the main job: CMake, Ninja, g++ and stb (the default)
#   setup.sh test      every test as well: MinGW-w64, 32- and 64-bit Wine (this
#                      adds the i386 architecture), clang, GoogleTest, Google
#                      Benchmark, nlohmann-json, Boost (the player tool's page
#                      server), Chromium (its page's test), Node.js and npm,
#                      clang-format, zip, LLVM's linker and dlltool (the MSVC
#                      import libraries and host), pkg-config; then the npm
#                      client the OpenRGB checks use and the browser driver,
#                      into build/npm/node_modules (the tests themselves never
#                      reach the network); and the Debian 11 tree below
#   setup.sh package   what scripts/package.sh needs: the main job's, MinGW-w64,
#                      clang, LLVM's dlltool, Boost, debootstrap; then the
#                      Debian 11 tree that the Linux package links against and
#                      its test runs in (scripts/debian11-tree.sh; once per
#                      machine)
# Says what it installs, how many packages and how large, and counts each
# package off as it is set up. Waits while another program holds the
# package manager's lock.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
job=${1:-preview}
preview_packages="cmake ninja-build g++ libstb-dev"
package_packages="$preview_packages clang llvm g++-mingw-w64-i686 g++-mingw-w64-x86-64 libboost-dev debootstrap
                  util-linux"
test_packages="$package_packages clang-format libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev
               wine wine32:i386 wine64 zip unzip less nlohmann-json3-dev chromium nodejs lld pkgconf
               mingw-w64-i686-dev mingw-w64-x86-64-dev"
case $job in
  preview) wanted=$preview_packages ;;
  package) wanted=$package_packages ;;
  test) wanted=$test_packages ;;
  *) echo "usage: sh scripts/setup.sh [preview|package|test]" >&2; exit 2 ;;
esac
say() { echo "setup ($job): $*"; }

need=""
for pkg in $wanted; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need="$need $pkg"
done
# npm comes with some nodejs builds and is a package of its own in Debian's.
[ "$job" = test ] && ! command -v npm >/dev/null 2>&1 && need="$need npm"

# Another package manager at work (an upgrade, a software centre): wait until
# it lets go of its lock, saying who holds it, at most every 10 s.
locks="/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock"
lock_holder() {  # prints "PID (NAME)" of a process holding one of the locks
  for file in $locks; do
    [ -e "$file" ] || continue
    inode=$(stat -c %i "$file")
    pid=$(awk -v inode="$inode" '{ n = split($6, id, ":"); if (id[n] == inode) { print $5; exit } }' /proc/locks \
      2>/dev/null)
    if [ -n "$pid" ]; then
      echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo "?"))"
      return
    fi
  done
}
wait_for_lock() {
  waited=0
  while holder=$(lock_holder) && [ -n "$holder" ]; do
    [ $((waited % 10)) -eq 0 ] && say "waiting for process $holder to release the package lock ($waited s)"
    sleep 1
    waited=$((waited + 1))
  done
}

if [ -n "$need" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  # apt's own wait as well, for a lock taken between the check and the call.
  apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 "$@"; }
  case $need in
    *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386 ;;
  esac
  say "updating the package lists"
  wait_for_lock
  if ! apt_get update -qq >"$log" 2>&1; then
    cat "$log" >&2
    say "apt-get update failed: check the Debian mirror in /etc/apt/sources.list(.d) and the network" >&2
    exit 1
  fi
  # What apt would install, fetch and take on disk.
  plan=$(LC_ALL=C apt-get install --simulate --no-install-recommends $need 2>&1) ||
    { printf '%s\n' "$plan" >&2; exit 1; }
  count=$(printf '%s\n' "$plan" | grep -c '^Inst ' || true)
  [ "$count" -gt 0 ] || count=1
  bytes=$(LC_ALL=C apt-get install --print-uris -qq --no-install-recommends $need | awk '{ s += $3 } END { print s + 0 }')
  # Installed-Size is in KiB.
  kib=$(printf '%s\n' "$plan" | awk '/^Inst / { print $2 }' | xargs -r apt-cache show --no-all-versions 2>/dev/null |
    awk '/^Installed-Size:/ { s += $2 } END { print s + 0 }')
  echo "installing$need" | fold -s -w 100 | sed "s/ *\$//; 1s/^/setup ($job): /; 2,\$s/^/    /"
  say "$count packages, $((bytes / 1000000)) MB to download, $((kib * 1024 / 1000000)) MB on disk"
  # apt's own output goes to a log; its status lines (written unbuffered to
  # their own descriptor) show the download and each package as it is set up.
  wait_for_lock
  status=0
  { apt_get install -y --no-install-recommends -o APT::Status-Fd=3 $need 3>&1 >"$log" 2>&1 || echo "failed:$?"; } |
    {
      n=0 shown=0 unpacked=0 unpack_shown=0 seen=" " native=$(dpkg --print-architecture)
      # dlstatus:FILE:PERCENT:TEXT and pmstatus:PACKAGE:PERCENT:TEXT.
      while IFS= read -r line; do
        case $line in
          dlstatus:*)
            rest=${line#dlstatus:*:}
            step=$((${rest%%[.:]*} / 20 * 20))
            if [ "$step" -gt "$shown" ]; then
              shown=$step
              say "downloading: $step %"
            fi
            ;;
          pmstatus:*:Unpacking\ *)
            unpacked=$((unpacked + 1))
            step=$((unpacked * 100 / count / 20 * 20))
            if [ "$step" -gt "$unpack_shown" ]; then
              unpack_shown=$step
              say "unpacking: $unpacked of $count"
            fi
            ;;
          pmstatus:*:Installed\ *)
            # "Installed NAME (ARCH)"; a package that a trigger sets up again
            # counts once, and NAME:i386 apart from NAME.
            pkg=${line##*:Installed }
            arch=${pkg##* (}
            arch=${arch%)}
            pkg=${pkg%% (*}
            [ "$arch" = "$native" ] || [ "$arch" = all ] || pkg=$pkg:$arch
            case $seen in *" $pkg "*) continue ;; esac
            seen="$seen$pkg "
            n=$((n + 1))
            say "[$n/$count] $pkg"
            ;;
          failed:*) exit "${line#failed:}" ;;
        esac
      done
    } || status=$?
  if [ "$status" -ne 0 ]; then
    grep -E '^(E|W): ' "$log" >&2 || tail -n 20 "$log" >&2
    say "apt-get install failed (status $status)" >&2
    exit 1
  fi
  for pkg in $need; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      { say "$pkg did not install (apt-get install $pkg shows why)" >&2; exit 1; }
  done
fi

[ "$job" = preview ] && exit 0
sh "$root/scripts/debian11-tree.sh"
[ "$job" = test ] || exit 0
# The npm client, from the lock file, into build/npm: fetched here once, so
# that a test run never reaches the network.
npm_dir=$root/build/npm
lock_file=$root/tests/openrgb/sdk/package-lock.json
if [ -f "$npm_dir/node_modules/openrgb-sdk/package.json" ] && [ -f "$npm_dir/node_modules/puppeteer-core/package.json" ] &&
  cmp -s "$lock_file" "$npm_dir/package-lock.json"; then
  exit 0
fi
mkdir -p "$npm_dir"
cp "$root/tests/openrgb/sdk/package.json" "$lock_file" "$npm_dir/"
count=$(grep -c '"node_modules/' "$lock_file")
registry=$(cd "$npm_dir" && npm config get registry 2>/dev/null || echo "the npm registry")
say "fetching $count npm packages (openrgb-sdk for the OpenRGB checks, puppeteer-core for the page's) from $registry into build/npm"
# puppeteer-core drives Debian's chromium: it downloads no browser.
if ! (cd "$npm_dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --fetch-retries=1 --fetch-timeout=30000) >"$npm_dir/npm.log" 2>&1
then
  cat "$npm_dir/npm.log" >&2
  say "npm failed: check the registry ($registry), a proxy (HTTPS_PROXY), a company CA (NODE_EXTRA_CA_CERTS=ca.pem)" >&2
  exit 1
fi
say "[$count/$count] $(grep -E '^added ' "$npm_dir/npm.log" || echo "npm packages in place")"
