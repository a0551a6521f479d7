#!/usr/bin/env bash
# The priority ladder against the kernel's own limits: a thread gets realtime where
# RLIMIT_RTPRIO allows (at no more than it allows), else the lowest nice value RLIMIT_NICE
# allows down to -11, else nothing; a thread already further ahead keeps its place; what
# is reported is what the kernel then shows for the thread. Needs root, to run the probe
# as an unprivileged user under chosen limits (exit 77, skipped, otherwise).
# Usage: priority_ladder.sh PRIORITY_PROBE
set -uo pipefail
probe=$1
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root to run as another user"; exit 77; }
for tool in prlimit setpriv; do
    command -v "$tool" >/dev/null || { echo "SKIP: '$tool' is missing (Debian: util-linux)"; exit 77; }
done
# The probe runs as nobody, from a copy it can reach whatever the build tree's modes.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$probe" "$work/probe"
chmod 755 "$work" "$work/probe"


failures=0
# what "rtprio nice start-nice user" -> "GRANTED POLICY RTPRIO NICE" (2 realtime, 1 nice, 0 none)
while IFS='|' read -r what rtprio nice start user expected; do
    # Raising a hard limit takes CAP_SYS_RESOURCE, which a container may withhold.
    if ! prlimit --rtprio="$rtprio" --nice="$nice" true 2>/dev/null; then
        echo "not run here: $what (the limits cannot be set: no CAP_SYS_RESOURCE)"
        continue
    fi
    if [ "$user" = root ]; then
        got=$(prlimit --rtprio="$rtprio" --nice="$nice" nice -n "$start" "$work/probe")
    else
        got=$(prlimit --rtprio="$rtprio" --nice="$nice" nice -n "$start" setpriv --reuid=65534 \
              --regid=65534 --clear-groups --inh-caps=-all "$work/probe")
    fi
    if [ "$got" = "$expected" ]; then
        echo "ok: $what: $got"
    else
        echo "FAIL: $what: got '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
done <<'CASES'
privileged (CAP_SYS_NICE), no limits|0|0|0|root|2 fifo 10 0
unprivileged, RLIMIT_RTPRIO 50|50|0|0|nobody|2 fifo 10 0
unprivileged, RLIMIT_RTPRIO 5: no more than allowed|5|0|0|nobody|2 fifo 5 0
unprivileged, no realtime, RLIMIT_NICE 40|0|40|0|nobody|1 other 0 -11
unprivileged, no realtime, RLIMIT_NICE 25: nice -5 at most|0|25|0|nobody|1 other 0 -5
unprivileged, nothing allowed|0|0|0|nobody|0 other 0 0
unprivileged, nothing allowed, started at nice 5|0|0|5|nobody|0 other 0 5
unprivileged, nothing allowed, started ahead at nice -15|0|0|-15|nobody|1 other 0 -15
CASES
[ "$failures" = 0 ] || exit 1
echo "the priority ladder grants what the limits allow, and reports what the kernel shows"
