#!/bin/sh
# Sets up the machine (scripts/setup.sh test), then builds and runs every test: the native build with
# AddressSanitizer and UndefinedBehaviorSanitizer, the Windows DLLs under Wine, fuzzing, the
# ThreadSanitizer checks, the documents' commands and the packages (the Linux one on Debian 11); then
# the release preset (every target, and its tests) and a clang build (CC=clang CXX=clang++, every
# target, not run). Every stage runs, with a line at least every 10 s; then a summary, each failing
# test's own output and the command that reruns it. Exits 1 when anything failed, or when the run left
# anything in its temporary folder or in the sources.
# Logs: build/test-logs/ (LFXB_JOBS sets the parallel jobs; the default uses every core).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/setup.sh test
jobs=${LFXB_JOBS:-$(nproc)}

logs=$root/build/test-logs
rm -rf "$logs"
mkdir -p "$logs/failed"
# The whole run works in a temporary folder of its own, which it must leave empty.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/lightfx-tests.XXXXXX")
export TMPDIR="$run_tmp"
trap 'rm -rf "$run_tmp"' EXIT
trap 'exit 130' INT TERM
sources_listing() {  # new and changed files outside build/, one line each
  if [ -e .git ] && command -v git >/dev/null 2>&1; then
    git status --porcelain | grep -v '^.. build/' | LC_ALL=C sort || true
  fi
}
sources_listing >"$logs/sources.before"

started=$(date +%s)
summary=""
failures=0
total=0
total_failed=0
total_skipped=0
say() { echo "$*"; }
note() { summary="$summary$*
"; }

# watch LABEL LOG COMMAND...: runs COMMAND with its output in LOG, printing a
# line at least every 10 s while it runs; returns its status.
watch() {
  w_label=$1 w_log=$2
  shift 2
  rm -f "$w_log.status"
  ( set +e; "$@" >"$w_log" 2>&1 </dev/null; echo $? >"$w_log.status" ) &
  w_begin=$(date +%s) w_last=$(date +%s)
  while [ ! -s "$w_log.status" ]; do
    sleep 1
    w_now=$(date +%s)
    if [ $((w_now - w_last)) -ge 10 ] && [ ! -s "$w_log.status" ]; then
      say "   $w_label: $(progress "$w_log") ($((w_now - w_begin)) s)"
      w_last=$w_now
    fi
  done
  wait
  return "$(cat "$w_log.status")"
}
# What a log shows so far: ctest's tests done of total, else ninja's steps.
progress() {
  done_count=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#' "$1" || true)
  if [ "$done_count" -gt 0 ]; then
    of=$(grep -E '^ *[0-9]+/[0-9]+ Test +#' "$1" | tail -n 1 | sed -E 's/^ *[0-9]+\/([0-9]+).*/\1/')
    # The failed tests by name as they fail, so that a run cut short still says which.
    failed_names=$(grep -E '^ *[0-9]+/[0-9]+ Test +#' "$1" | grep -vE 'Passed +[0-9.]+ sec$|Skipped|Not Run \(Disabled\)' |
      sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*/\1/' || true)
    if [ -n "$failed_names" ]; then
      echo "$done_count of $of tests done, $(echo "$failed_names" | wc -l) failed:" $failed_names
    else
      echo "$done_count of $of tests done, 0 failed"
    fi
  elif grep -qE '^ +Start +[0-9]+: ' "$1"; then
    echo "tests: $(grep -cE '^ +Start +[0-9]+: ' "$1") started, none done yet"
  elif grep -qE '^\[[0-9]+/[0-9]+\]' "$1"; then
    echo "built $(grep -oE '^\[[0-9]+/[0-9]+\]' "$1" | tail -n 1 | tr -d '[]') steps"
  else
    echo "running"
  fi
}
# Shown for a failed stage that is not a test run: its last lines and how to rerun it.
failed_step() {  # LABEL LOG RERUN
  failures=$((failures + 1))
  {
    echo "-- $1 failed; the end of its output ($2):"
    tail -n 40 "$2" | cut -c1-300 | sed 's/^/   /'
    echo "   rerun: $3"
  } >>"$logs/failed/report"
}
# The regular expression that matches exactly test NAME.
exactly() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g')"; }

# build_and_test PRESET LABEL
build_and_test() {
  preset=$1 label=$2
  say "== $label"
  begin=$(date +%s)
  if ! watch "$preset build" "$logs/$preset-build.log" \
    sh -c "cmake --preset $preset && cmake --build --preset $preset -j $jobs"; then
    failed_step "$preset build" "$logs/$preset-build.log" "cmake --preset $preset && cmake --build --preset $preset"
    note "$label: the build FAILED ($(($(date +%s) - begin)) s)"
    return 0
  fi
  log=$logs/$preset-tests.log
  status=0
  watch "$preset" "$log" ctest --preset "$preset" -j "$jobs" || status=$?
  ran=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log")
  skipped=$(sed -n '/did not run/,$p' "$log" | grep -c '(Skipped)' || true)
  # "N - NAME (Failed)" lines, without ctest's padding.
  sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (\([^)]*\))$/\1|\2/p' \
    >"$logs/$preset-failed.txt"
  bad=$(wc -l <"$logs/$preset-failed.txt")
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    failed_step "$preset tests" "$log" "ctest --preset $preset"
    bad=1
  fi
  total=$((total + ${ran:-0} - skipped))
  total_failed=$((total_failed + bad))
  total_skipped=$((total_skipped + skipped))
  took=$(($(date +%s) - begin))
  if [ "$bad" -eq 0 ]; then
    note "$label: ${ran:-0} tests, $((${ran:-0} - skipped)) passed, $skipped skipped ($took s)"
    return 0
  fi
  note "$label: $bad of ${ran:-0} tests FAILED ($took s)"
  say "   $label: $bad of ${ran:-0} tests FAILED:" $(cut -d'|' -f1 "$logs/$preset-failed.txt")
  failures=$((failures + 1))
  grep -v '|Not Run$' "$logs/$preset-failed.txt" | while IFS='|' read -r name why; do
    [ -n "$name" ] || continue
    out=$logs/failed/$preset-$(printf '%s' "$name" | tr -c 'A-Za-z0-9._-' '_').txt
    # The test's own output, from ctest's record of the run.
    awk -v name="$name" '
      /^[0-9]+\/[0-9]+ Test: / { line = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", line); mine = (line == name); next }
      mine && /^Output:$/ { getline; inside = 1; next }
      inside && /^<end of output>$/ { inside = 0; mine = 0; next }
      inside { print }' "build/$preset/Testing/Temporary/LastTest.log" >"$out"
    lines=$(wc -l <"$out")
    {
      echo "-- $preset: $name ($why)"
      if [ "$lines" -gt 80 ]; then
        echo "   (its last 80 of $lines lines; all of them: ${out#"$root"/})"
      fi
      tail -n 80 "$out" | sed 's/^/   /'
      echo "   rerun: ctest --test-dir build/$preset -R '$(exactly "$name")' --output-on-failure"
    } >>"$logs/failed/report"
  done
  # Tests that did not run because a test they need failed: one line.
  skipped_for=$(grep -E '^Failed test dependencies: ' "$log" | sed 's/^Failed test dependencies: //' | sort -u |
    tr '\n' ' ')
  not_run=$(grep '|Not Run$' "$logs/$preset-failed.txt" | cut -d'|' -f1 | tr '\n' ' ')
  if [ -n "$not_run" ]; then
    echo "-- $preset: not run, as ${skipped_for:-a test they need }failed: $not_run" | fold -s -w 110 |
      sed '2,$s/^/   /' >>"$logs/failed/report"
  fi
}

# step LABEL RERUN COMMAND...: a stage that is one command.
step() {
  label=$1 rerun=$2
  shift 2
  say "== $label"
  begin=$(date +%s)
  short=$(printf '%s' "$label" | cut -d' ' -f1)
  log=$logs/$short.log
  if watch "$short" "$log" "$@"; then
    note "$label: ok ($(($(date +%s) - begin)) s)"
    sed 's/^/   /' "$log"
  else
    note "$label: FAILED ($(($(date +%s) - begin)) s)"
    failed_step "$label" "$log" "$rerun"
  fi
}

# build_only LABEL NAME RERUN COMMAND...: a stage that builds and runs nothing (its log: NAME-build.log).
build_only() {
  label=$1 name=$2 rerun=$3
  shift 3
  say "== $label"
  begin=$(date +%s)
  if watch "$name build" "$logs/$name-build.log" "$@"; then
    note "$label: built ($(($(date +%s) - begin)) s)"
  else
    failed_step "$label" "$logs/$name-build.log" "$rerun"
    note "$label: the build FAILED ($(($(date +%s) - begin)) s)"
  fi
}

format_check() {
  if command -v clang-format >/dev/null 2>&1 && command -v git >/dev/null 2>&1 && [ -e .git ]; then
    git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
  else
    echo "format: not checked (it needs a git checkout, git and clang-format)"
  fi
}
fuzz_check() {
  TMPDIR="$run_tmp" BUILD_DIR="$root/build/fuzz" sh scripts/fuzz.sh 60 20
}
tsan_checks() {
  sh tests/robust/tsan/check.sh "$root/build/tsan" 10 && sh tests/openrgb/runtime/tsan_check.sh "$root/build/tsan-openrgb"
}

step "format (clang-format)" "git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run -Werror" format_check
build_and_test native-debug "native (sanitizers)"
build_and_test win32 "windows x86 under wine"
build_and_test win64 "windows x64 under wine"
step "fuzz (60 s from the seed corpus; 20 s each for the OpenRGB replies and settings)" "sh scripts/fuzz.sh 60 20" fuzz_check
step "tsan (the first-use race, the OpenRGB runtime)" \
  "sh tests/robust/tsan/check.sh build/tsan 10; sh tests/openrgb/runtime/tsan_check.sh build/tsan-openrgb" tsan_checks
step "docs (the commands that README.md and docs/*.md show)" "sh scripts/check-docs.sh" sh scripts/check-docs.sh
package_check() {
  sh scripts/package.sh && sh tests/package/debian11_check.sh
}
step "package (scripts/package.sh; the Linux package loaded and played on Debian 11)" \
  "sh scripts/package.sh && sh tests/package/debian11_check.sh" package_check

# The builds a studio makes beside the sanitized one, every target with warnings as errors: the
# release preset, tested too (the optimised code without sanitizers), and clang's, built only.
build_and_test native-release "native release (every target)"
build_only "clang (release, every target)" clang \
  "CC=clang CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/clang" \
  sh -c "CC=clang CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Release &&
    cmake --build build/clang -j $jobs"

# @stages: further stages go above this line

# Nothing left behind: not in the temporary folder, not in the sources.
left=$(ls -A "$run_tmp")
if [ -n "$left" ]; then
  note "temporary folder: FAILED, the run left $(echo "$left" | wc -l) entries"
  failures=$((failures + 1))
  { echo "-- left in the temporary folder (a test must remove what it makes):"; echo "$left" | sed 's/^/   /'; } \
    >>"$logs/failed/report"
  rm -rf "$run_tmp"
else
  rmdir "$run_tmp"
fi
sources_listing >"$logs/sources.after"
new=$(LC_ALL=C comm -13 "$logs/sources.before" "$logs/sources.after")
if [ -n "$new" ]; then
  note "sources: FAILED, the run wrote outside build/"
  failures=$((failures + 1))
  { echo "-- new or changed in the sources, outside build/ (git status):"; echo "$new" | sed 's/^/   /'; } \
    >>"$logs/failed/report"
fi

echo "== summary ($(($(date +%s) - started)) s)"
printf '%s' "$summary" | sed 's/^/   /'
if [ "$failures" -gt 0 ]; then
  echo
  cat "$logs/failed/report"
  echo
  echo "tests: $total_failed failed, $((total - total_failed)) passed, $total_skipped skipped;" \
    "failed stages: $failures (logs: build/test-logs/)"
  exit 1
fi
echo "tests: $total passed, 0 failed, $total_skipped skipped"
