#!/bin/sh
# Measures what a new user meets on a bare Debian bookworm: for each job a
# fresh `debootstrap --variant=minbase bookworm` system in build/first-run/,
# with this repository's files copied in, runs the job's set-up and then its
# first run, and this prints for each: packages, MB to download, MB on disk
# (the system's growth, package lists and downloaded archives left out), the
# time to install (scripts/setup.sh, package lists included) and the time of
# the first run (the main job: `sh scripts/preview.sh` until its first frame;
# the test job: `CI=true bash .ci/run`, only with LFXB_MEASURE_TEST_RUN=1, as
# it takes several minutes).
# Usage, as root, with the network: sh scripts/measure-first-run.sh [preview|test|all]
# The mirror is the first Debian one in /etc/apt (else deb.debian.org).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-all}
case $which in preview | test | all) ;; *) echo "usage: sh scripts/measure-first-run.sh [preview|test|all]" >&2; exit 2 ;; esac
[ "$(id -u)" -eq 0 ] || { echo "measure-first-run: run it as root (debootstrap and chroot)" >&2; exit 1; }
work=$root/build/first-run
mkdir -p "$work"

mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
  awk '$1 == "deb" && $2 ~ /^https?:.*\/debian\/?$/ { print $2; exit }')
[ -n "$mirror" ] || mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
  awk '$1 == "URIs:" && $2 ~ /\/debian\/?$/ { print $2; exit }')
mirror=${mirror:-http://deb.debian.org/debian}
command -v debootstrap >/dev/null 2>&1 || apt-get install -y -qq debootstrap >/dev/null

base=$work/base
if [ ! -f "$work/base.done" ]; then
  rm -rf "$base"
  echo "first-run: debootstrap --variant=minbase bookworm from $mirror"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; exit 1; }
  rm -rf "$base"/var/lib/apt/lists/* "$base"/var/cache/apt/archives/*.deb
  touch "$work/base.done"
fi

mounted=""
cleanup() { for m in $mounted; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done; }
trap cleanup EXIT
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }
# MB that the system holds, without package lists and downloaded archives.
size() {
  all=$(du -sxm "$1" | cut -f1)
  aside=$(du -sxmc "$1/var/lib/apt/lists" "$1/var/cache/apt" "$1/repo" | tail -n 1 | cut -f1)
  echo $((all - aside))
}

# fresh_system NAME: a copy of the bare system with the repository in /repo.
fresh_system() {
  sys=$work/$1
  for m in "$sys/proc" "$sys/dev/ptmx" "$sys/dev/pts" "$sys/dev/shm"; do umount "$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$sys"
  cp -a "$base" "$sys"
  mkdir "$sys/repo"
  if [ -e "$root/.git" ] && command -v git >/dev/null 2>&1; then
    (cd "$root" && git ls-files -co --exclude-standard -z | xargs -0 tar cf -) | tar xf - -C "$sys/repo"
  else
    (cd "$root" && tar cf - --exclude=./build .) | tar xf - -C "$sys/repo"
  fi
  cp /etc/resolv.conf "$sys/etc/resolv.conf"
  [ -z "$extra_ca" ] || { mkdir -p "$sys/etc/ssl" && cp "$NODE_EXTRA_CA_CERTS" "$sys/etc/ssl/extra-ca.pem"; }
  # Last mounted, first unmounted.
  mount -t proc proc "$sys/proc" && mounted="$sys/proc $mounted"
  mkdir -p "$sys/dev/shm" "$sys/dev/pts"
  mount -t tmpfs shm "$sys/dev/shm" && mounted="$sys/dev/shm $mounted"
  # Pseudo-terminals of its own, for the tests that run the preview in one.
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$sys/dev/pts" && mounted="$sys/dev/pts $mounted"
  [ -e "$sys/dev/ptmx" ] || touch "$sys/dev/ptmx"
  mount --bind "$sys/dev/pts/ptmx" "$sys/dev/ptmx" && mounted="$sys/dev/ptmx $mounted"
}
# Behind a TLS-inspecting proxy npm needs the company CA, as the README says:
# the one this machine gives Node.js (NODE_EXTRA_CA_CERTS) goes in too.
extra_ca=""
if [ -n "$NODE_EXTRA_CA_CERTS" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
  extra_ca=NODE_EXTRA_CA_CERTS=/etc/ssl/extra-ca.pem
fi
in_system() {
  chroot "$sys" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb $extra_ca \
    sh -c "cd /repo && $1"
}

report=$work/figures.txt
: >"$report"
measure() {  # JOB
  job=$1
  fresh_system "$job"
  before=$(size "$sys")
  echo "first-run ($job): sh scripts/setup.sh $job in a bare system"
  t0=$(now)
  in_system "sh scripts/setup.sh $job" >"$work/$job-setup.log" 2>&1 || { tail -n 30 "$work/$job-setup.log"; exit 1; }
  t1=$(now)
  in_system "apt-get clean"
  after=$(size "$sys")
  line=$(grep -m1 -E ' packages, [0-9]+ MB to download' "$work/$job-setup.log" | sed 's/^setup ([a-z]*): //')
  packages=${line%% packages*}
  download=$(echo "$line" | sed -n 's/.* \([0-9]*\) MB to download.*/\1/p')
  install=$(seconds "$t0" "$t1")
  if [ "$job" = preview ]; then
    echo "first-run ($job): sh scripts/preview.sh until its first frame"
    t0=$(now)
    # The first line on standard output is the first frame: stop there.
    in_system "sh scripts/preview.sh 2>/dev/null" | head -n 1 >"$work/$job-frame.txt" || true
    t1=$(now)
    [ -s "$work/$job-frame.txt" ] || { echo "first-run: the main job showed no frame"; exit 1; }
    run="$(seconds "$t0" "$t1") s to the first frame (build included)"
  elif [ "${LFXB_MEASURE_TEST_RUN:-0}" = 1 ]; then
    echo "first-run ($job): CI=true bash .ci/run"
    t0=$(now)
    status=0
    in_system "CI=true bash .ci/run" >"$work/$job-run.log" 2>&1 || status=$?
    t1=$(now)
    run="$(seconds "$t0" "$t1") s for CI=true bash .ci/run (exit $status)"
  else
    run="not run (LFXB_MEASURE_TEST_RUN=1 runs CI=true bash .ci/run)"
  fi
  echo "$job: $packages packages, $download MB to download, $((after - before)) MB on disk," \
    "$install s to install; first run: $run" | tee -a "$report"
  cleanup
  mounted=""
  rm -rf --one-file-system "$sys"  # gigabytes; the logs stay beside it
}

[ "$which" = test ] || measure preview
[ "$which" = preview ] || measure test
echo "first-run: figures in build/first-run/figures.txt ($(nproc) cores, mirror $mirror)"
