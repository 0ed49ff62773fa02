#!/bin/sh
# Runs a Windows program under Wine in a prefix private to the build:
#   wine-run.sh WINE_DIR WINEARCH [PROGRAM ARGS...]
# e.g. cmake/wine-run.sh build/win32/wine win32 build/win32/bin/lightfx-preview.exe --help
# A program run on its own shuts Wine down when it ends. Without a program the
# script starts the prefix's server and keeps it (and every later program's
# Wine processes) running, as the tests do, until
# "wine-run.sh WINE_DIR WINEARCH --stop" shuts it down.
set -e
[ $# -ge 2 ] || { echo "usage: wine-run.sh WINE_DIR WINEARCH [PROGRAM ARGS... | --stop]" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)  # Wine wants an absolute prefix
arch=$2
shift 2
kept="$dir/server-kept"
export WINEPREFIX="$dir/prefix" WINEARCH="$arch" WINEDEBUG=-all HOME="$dir/home"
export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
# Wine keeps its server's folder (wine-XXXXXX/server-*/lock) under TMPDIR and
# never removes it: a folder of the prefix's own keeps it out of the system's.
export TMPDIR="$dir/tmp"
# Wine maps file names through the locale's character set: names beyond
# ASCII (the tests' Cyrillic desktop) need a UTF-8 one, which a bare machine
# without LANG lacks.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
mkdir -p "$HOME" "$TMPDIR"
if [ "$1" = "--stop" ]; then
  rm -f "$kept"
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null || true
  exit 0
fi
# One prefix, made once, even when tests start in parallel.
(
  flock 9
  if [ ! -f "$WINEPREFIX/.lfxb-ready" ]; then
    wineboot -i >/dev/null 2>&1 </dev/null
    wineserver -w
    touch "$WINEPREFIX/.lfxb-ready"
  fi
) 9>"$dir/prefix.lock"
# A persistent server started apart from the test keeps the test's output
# pipes free; it exits at once when one is already running.
wineserver -p >/dev/null 2>&1 </dev/null || true
if [ $# -eq 0 ]; then
  touch "$kept"
  exit 0
fi
loader=wine
# Debian's "wine" script always starts the 32-bit loader, which hands a 64-bit
# program on to the 64-bit one (about 0.1 s a run); that loader lives outside
# PATH there.
if [ "$arch" = win64 ]; then
  if command -v wine64 >/dev/null 2>&1; then
    loader=wine64
  elif [ -x /usr/lib/wine/wine64 ]; then
    loader=/usr/lib/wine/wine64
  fi
fi
# Wine's helper processes outlive the program and would hold the caller's
# pipes open; they get files instead, which are copied out afterwards.
out=$(mktemp) err=$(mktemp)
set +e
"$loader" "$@" >"$out" 2>"$err" </dev/null
status=$?
set -e
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
[ -f "$kept" ] || wineserver -k 2>/dev/null || true
exit $status
