#!/usr/bin/env bash
# quibrender's batch with -j 1 against -j N (default 2) on the shared songs, once through
# each: wall time and CPU share of whole runs, taken in turn; the median and the fastest of
# RUNS (5) runs, and their ratios. FORMAT (raw) and OUT (a folder in /dev/shm, so the disk
# is not measured) are passed on. The load average before and after is printed: on a shared
# machine a run that got less than its cores shows a CPU share below N x 100 %, and the
# fastest runs are those the other work left alone.
# Usage: [RUNS=5] [FORMAT=raw] [OUT=DIR] bash bench/batch_speed.sh [QUIBRENDER] [SONGS_DIR] [N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quibrender=${1:-$root/build/release/apps/quibrender/quibrender}
songs=${2:-$root/../shared/xm/songs}
jobs=${3:-2}
runs=${RUNS:-5}
format=${FORMAT:-raw}
out=${OUT:-$(mktemp -d /dev/shm/batch_speed.XXXXXX)}
trap 'rm -rf "$out"' EXIT
[ -x "$quibrender" ] || { echo "no quibrender at $quibrender (build first)"; exit 1; }
[ -d "$songs" ] || { echo "no songs at $songs"; exit 1; }

echo "$(find -L "$songs" -iname '*.xm' | wc -l) songs, --format $format into $out, $runs runs each, $(nproc) cores"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times shares
for run in $(seq "$runs"); do
    for j in 1 "$jobs"; do
        rm -rf "${out:?}"/*
        /usr/bin/time -f "%e %P" -o "$out.time" "$quibrender" -q -j "$j" --format "$format" "$songs" -o "$out"
        read -r wall share <"$out.time"
        times[$j]+="$wall "
        shares[$j]+="$share "
    done
done
rm -f "$out.time"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
fastest() { tr ' ' '\n' | grep . | sort -g | head -n 1; }
for j in 1 "$jobs"; do
    echo "-j $j: ${times[$j]}s; CPU ${shares[$j]}"
    echo "       median $(echo "${times[$j]}" | median) s, fastest $(echo "${times[$j]}" | fastest) s"
done
echo "speed-up: median $(echo "scale=2; $(echo "${times[1]}" | median) / $(echo "${times[$jobs]}" | median)" | bc)x," \
     "fastest $(echo "scale=2; $(echo "${times[1]}" | fastest) / $(echo "${times[$jobs]}" | fastest)" | bc)x"
