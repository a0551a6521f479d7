#!/usr/bin/env bash
# Runs the README's test command as CI does (`bash .ci/run`, CI=true, no input) in a bare
# Debian 12 root made with debootstrap, so that a missing install step or a service that a
# developer's machine happens to have shows up here first. Run by hand, as root.
# Usage: tools/bare-debian-test.sh [--fresh] [--rev REV] [--keep] [-- COMMAND...]
#   --fresh  make the bare root anew (it is cached under $TRAKLET_BARE_CACHE)
#   --rev    what to test: a branch or commit of this repository (main)
#   --keep   keep the run's layer (the clone, its builds, what apt installed) afterwards,
#            and carry on in a kept one (the clone moved to REV) instead of starting anew
#   COMMAND  run this in the clone instead of .ci/run (to look into one test)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${TRAKLET_BARE_CACHE:-/var/cache/traklet-bare}
rev=main fresh=0 keep=0
while [ $# -gt 0 ]; do
    case $1 in
        --fresh) fresh=1 ;;
        --rev) rev=$2; shift ;;
        --keep) keep=1 ;;
        --) shift; break ;;
        *) sed -n '5,10s/^# \?//p' "$0" >&2; exit 2 ;;
    esac
    shift
done
[ "$(id -u)" = 0 ] || { echo "run as root: debootstrap, mount and chroot need it" >&2; exit 1; }
sha=$(git -C "$repo" rev-parse --verify "$rev^{commit}")
shared=$(cd "$repo/.." && pwd)/shared

# Never remove a tree with something still mounted in it: that would reach into the host's /dev.
remove() {
    if findmnt -rn -o TARGET | grep -q "^$1\(/\|$\)"; then
        echo "$1 still has mounts; left in place" >&2
        return 1
    fi
    rm -rf "$1"
}

mkdir -p "$cache"
exec 9>"$cache/lock"
flock -n 9 || { echo "another run holds $cache/lock" >&2; exit 1; }

# The pristine root is made once and only read afterwards: each run writes into an overlay
# layer of its own, so what one run installs never makes the next one less bare.
base=$cache/bookworm
if [ "$fresh" = 1 ] || [ ! -f "$base/.complete" ]; then
    command -v debootstrap >/dev/null || { apt-get update -qq && apt-get install -y -qq debootstrap >/dev/null; }
    sources=$(grep -l '^URIs:.*/debian$' /etc/apt/sources.list.d/*.sources | head -n 1) ||
        { echo "no Debian mirror in /etc/apt/sources.list.d/*.sources" >&2; exit 1; }
    mirror=$(sed -n 's|^URIs: *\(.*/debian\)$|\1|p' "$sources" | head -n 1)
    remove "$base" && remove "$base.tmp"
    started=$SECONDS
    debootstrap bookworm "$base.tmp" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
        { tail -n 20 "$cache/debootstrap.log" >&2; exit 1; }
    # The suites an installed Debian 12 has (updates and security), as on the host.
    cp "$sources" "$base.tmp/etc/apt/sources.list.d/debian.sources"
    rm -f "$base.tmp/etc/apt/sources.list"
    touch "$base.tmp/.complete"
    mv "$base.tmp" "$base"
    echo "bare root made in $((SECONDS - started)) s"
fi

run=$cache/run root=$cache/run/root
mounted=()
cleanup() {
    set +e
    # Whatever the tests left running in the root (daemons, a hung player) holds the mounts.
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root")" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null
    done
    sleep 1
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || umount -l "${mounted[i]}"; done
    [ "$keep" = 1 ] && echo "the run's layer is kept in $run/upper" || remove "$run"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
mnt() { mount "$@"; mounted+=("${@: -1}"); }

[ "$keep" = 1 ] && [ -d "$run/upper" ] || remove "$run"
mkdir -p "$run/upper" "$run/work" "$root"
mnt -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work" "$root"
# What a booted machine has mounted.
mnt -t proc proc "$root/proc"
mnt -t sysfs sysfs "$root/sys"
mnt --bind /dev "$root/dev"
mnt --bind /dev/pts "$root/dev/pts"
mnt -t tmpfs tmpfs "$root/dev/shm"
mnt -t tmpfs -o mode=755 tmpfs "$root/run"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# CI's layout: a fresh clone with shared/ beside it, read-only.
[ -d "$root/root/traklet" ] && git -C "$root/root/traklet" fetch -q origin ||
    git clone -q --no-checkout "$repo" "$root/root/traklet"
git -C "$root/root/traklet" checkout -q -f --detach "$sha"
if [ -d "$shared" ]; then
    mkdir -p "$root/root/shared"
    mnt --bind -o ro "$shared" "$root/root/shared"
fi

[ $# -gt 0 ] || set -- bash .ci/run
echo "testing $rev ($sha) in a bare Debian 12 root: $*"
started=$SECONDS
status=0
# In the background, so that a signal reaches the trap at once and not when the tests end.
chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 CI=true bash -c 'cd /root/traklet && exec "$@"' bash "$@" </dev/null &
wait $! || status=$?
took=$((SECONDS - started))
printf 'bare Debian 12: exit %d after %dm%02ds\n' "$status" $((took / 60)) $((took % 60))
exit "$status"
