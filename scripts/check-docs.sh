#!/bin/sh
# Runs the commands that README.md and docs/*.md show, as a newcomer runs them.
#
# How a page marks a command to be run: open its fenced block with
#   ```sh checked              run in a fresh copy of the repository (its
#                              tracked files) after the main job,
#                              `sh scripts/preview.sh`, has run there;
#   ```sh checked-after-tests  run in this repository after `sh scripts/test.sh`
#                              has built and tested native-debug, win32, win64.
# A block runs as one script (sh -e) from the repository root, with a
# throwaway HOME, and must exit 0 and leave no Wine process behind. Blocks
# marked otherwise (```sh, ```c, ```) are only shown. Keep marked blocks quick:
# a few seconds each.
#
# Usage: scripts/check-docs.sh [fresh|after-tests|all]   (default all)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
which=${1:-all}
work=$(mktemp -d "${TMPDIR:-/tmp}/lightfx-docs.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One file per marked block: blocks/N.sh, and a line "N KIND FILE:LINE" in blocks/list.
mkdir "$work/blocks"
for page in README.md docs/*.md; do
  awk -v page="$page" -v dir="$work/blocks" '
    BEGIN { n = 0; while ((getline line < (dir "/count")) > 0) n = line + 0 }
    inside && /^```/ { inside = 0; close(file); next }
    inside { print > file; next }
    /^```sh checked(-after-tests)?[ \t]*$/ {
      inside = 1; n++; file = dir "/" n ".sh"
      kind = ($0 ~ /after-tests/) ? "after-tests" : "fresh"
      print n, kind, page ":" NR >> (dir "/list")
    }
    END { print n > (dir "/count") }' "$page"
done
touch "$work/blocks/list"

# Processes of this repository's Wine prefixes (they live in build/*/wine).
wine_left() {
  for environ in /proc/[0-9]*/environ; do
    tr '\0' '\n' 2>/dev/null <"$environ" | grep -q "^WINEPREFIX=$root/build/" && echo "${environ%/environ}"
  done
  return 0
}

ran=0
run_blocks() {  # KIND FOLDER
  while read -r n kind where; do
    [ "$kind" = "$1" ] || continue
    home="$work/home.$n"
    mkdir -p "$home"
    if ! (cd "$2" && HOME="$home" XDG_CONFIG_HOME="$home/.config" timeout 300 sh -e "$work/blocks/$n.sh") \
      >"$work/out" 2>&1 </dev/null; then
      echo "docs: $where: this block failed:"
      sed 's/^/    /' "$work/blocks/$n.sh"
      echo "  its output:"
      tail -n 40 "$work/out" | sed 's/^/    /'
      exit 1
    fi
    left=$(wine_left)
    if [ -n "$left" ]; then
      echo "docs: $where: the block left Wine processes running:" $left
      exit 1
    fi
    ran=$((ran + 1))
  done <"$work/blocks/list"
}

if [ "$which" != after-tests ]; then
  # A fresh copy: what a clone holds, including changes not yet committed.
  copy="$work/copy"
  mkdir "$copy"
  if [ -e .git ] && command -v git >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -z | xargs -0 tar cf - | tar xf - -C "$copy"
  else
    tar cf - --exclude=./build . | tar xf - -C "$copy"
  fi
  if ! (cd "$copy" && HOME="$work" sh scripts/preview.sh) >"$work/out" 2>&1 </dev/null; then
    echo "docs: the main job, sh scripts/preview.sh, failed in a fresh copy:"
    tail -n 40 "$work/out" | sed 's/^/    /'
    exit 1
  fi
  run_blocks fresh "$copy"
fi
[ "$which" != fresh ] && run_blocks after-tests "$root"
echo "docs: $ran marked commands from README.md and docs/*.md ran"
