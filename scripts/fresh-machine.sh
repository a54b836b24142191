#!/usr/bin/env bash
# Checks that the two commands hold on a fresh machine: builds a minimal Debian 12 root
# (debootstrap minbase) in a scratch folder, clones this checkout into it and runs, with an
# empty environment, scripts/test.sh and a headless scripts/run.sh all. One line per step,
# then a verdict. For contributors and releases; it needs root and a Debian package mirror.
#   sudo scripts/fresh-machine.sh [--keep]
# --keep leaves the root in place for a look (unmounted); the last line says where.
# SCRATCH=<folder> holds the root (default /var/tmp); MIRROR=<url> (default deb.debian.org);
# TEST_JOBS and BUILD_JOBS are passed on, nothing else of the caller's environment is.
# The logs of the steps stay beside the root, in <scratch>/fresh-machine.XXXXXX.logs/.
# Only committed work is checked: the root gets a clone.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
MIRROR=${MIRROR:-http://deb.debian.org/debian}
keep=0
[ "${1:-}" = --keep ] && keep=1

# Step lines go to where the script's own output went, even from inside a redirected step.
exec 3>&1
verdict=
step() { echo "fresh-machine: $*" >&3; }
fail() {
  step "error: $*"
  verdict=FAIL
  step "verdict: FAIL"
  exit 1
}
# run <command...>: in the background, so that a signal reaches our trap at once instead
# of after the command.
run() {
  "$@" &
  wait $!
}

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, mount, chroot): run it with sudo"

scratch=
# Everything mounted under the root, innermost last; unmounted in reverse.
mounted=()
cleanup() {
  local rc=$? pid
  set +e
  trap - EXIT INT TERM HUP
  [ -n "$verdict" ] || [ "$rc" -eq 0 ] || step "verdict: FAIL (stopped, exit status $rc)"
  [ -n "$scratch" ] || exit $rc
  # Programs the steps left running inside the root keep its mounts busy: end them,
  # each by its own id.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$scratch/root" ] && kill -9 "$pid" 2>/dev/null || true
  done
  sleep 1
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" 2>/dev/null || true
  done
  # Never remove the root while anything is still mounted under it: /dev and /sys are the
  # host's own.
  if mount | awk '{print $3}' | grep -q "^$scratch/"; then
    step "error: still mounted under $scratch, so it was NOT removed; unmount by hand:"
    mount | awk '{print $3}' | grep "^$scratch/" | sed 's/^/  /'
    exit 1
  fi
  if [ "$keep" = 1 ]; then
    step "kept the root: $scratch/root (remove it with: rm -rf --one-file-system $scratch)"
  else
    rm -rf --one-file-system "$scratch"
    step "removed $scratch"
  fi
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if ! command -v debootstrap >/dev/null; then
  step "installing debootstrap"
  apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >/dev/null ||
    fail "could not install debootstrap"
fi
if [ -n "$(git -C "$ROOT" status --porcelain 2>/dev/null)" ]; then
  step "note: the checkout has uncommitted changes; they are not part of this check"
fi

mkdir -p "${SCRATCH:-/var/tmp}"
scratch=$(mktemp -d "${SCRATCH:-/var/tmp}/fresh-machine.XXXXXX")
root=$scratch/root
logs=$scratch.logs
mkdir -p "$logs"
started=$(date +%s)
elapsed() { echo "$(( $(date +%s) - started ))s"; }

step "making a minimal Debian 12 in $root (debootstrap minbase, about a minute)"
run debootstrap --variant=minbase bookworm "$root" "$MIRROR" >"$logs/debootstrap.log" 2>&1 ||
  fail "debootstrap failed; its log: $logs/debootstrap.log"
cp /etc/resolv.conf "$root/etc/resolv.conf"

step "cloning $(git -C "$ROOT" rev-parse --short HEAD) ($(git -C "$ROOT" rev-parse --abbrev-ref HEAD)) into /repo"
git clone -q --no-hardlinks "$ROOT" "$root/repo" || fail "git clone failed"

step "mounting proc, and binding the host's /sys and /dev"
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys" && mounted+=("$root/sys")
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && mounted+=("$root/dev")
[ ${#mounted[@]} -eq 3 ] || fail "could not mount proc, /sys or /dev into the root"

# The empty environment of a newcomer's shell on a fresh machine: no LANG, no DISPLAY.
in_root() {
  run env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    ${TEST_JOBS:+TEST_JOBS=$TEST_JOBS} ${BUILD_JOBS:+BUILD_JOBS=$BUILD_JOBS} chroot "$root" bash -c "cd /repo && $1"
}

step "running scripts/test.sh (installs the packages, builds, tests; ten minutes or more)"
if ! in_root "scripts/test.sh" >"$logs/test.log" 2>&1; then
  tail -n 40 "$logs/test.log" | sed 's/^/  | /'
  fail "scripts/test.sh failed after $(elapsed); the whole output: $logs/test.log"
fi
step "scripts/test.sh passed: $(grep -E 'tests passed' "$logs/test.log" | tail -n1) ($(elapsed))"

step "running scripts/run.sh all (headless: one screenshot per subsystem)"
if ! in_root "scripts/run.sh all" >"$logs/run.log" 2>&1; then
  tail -n 40 "$logs/run.log" | sed 's/^/  | /'
  fail "scripts/run.sh all failed after $(elapsed); the whole output: $logs/run.log"
fi
shots=$(ls "$root/repo/build/screenshots/"*.png 2>/dev/null | wc -l)
# One a subsystem of the list.
wanted=$(awk '!/^#/ && NF' "$root/repo/subsystems.txt" | wc -l)
[ "$shots" -eq "$wanted" ] || fail "scripts/run.sh all saved $shots screenshots instead of $wanted"
step "scripts/run.sh all passed: $shots screenshots in build/screenshots ($(elapsed))"

changed=$(git -C "$root/repo" status --porcelain)
[ -z "$changed" ] || fail "the runs changed files under version control: $changed"
step "git status of the clone is clean"

verdict=PASS
step "verdict: PASS ($(elapsed)); logs in $logs"
