#!/usr/bin/env bash
# The shared MOD songs against openmpt123: each song's once-through length within 1 % of the
# peer's, and its first 60 s sounding as the peer plays them (spectral_compare, as in
# peer_spectra.sh: high against its own song, low against another). Songs where the two
# are known to differ are listed below with the reason (docs/DECISIONS.md).
# Usage: mod_peers.sh QUIBRENDER SPECTRAL_COMPARE MODULES_DIR. Exit 77 (skipped) without the
# shared files or openmpt123.
set -uo pipefail
quibrender=$1 compare=$2 dir=$3/songs
same_at_least=0.85
other_at_most=0.5
if [ ! -d "$dir" ]; then
    echo "skipped: no shared MOD songs at $dir"
    exit 77
fi
if ! command -v openmpt123 >/dev/null; then
    echo "skipped: openmpt123 is not installed (tools/install-deps.sh test)"
    exit 77
fi
declare -A length_differs=(
    [InTheKitchen.mod]="AC1D-packed: not read"
    [klisje_paa_klisje.mod]="a VBlank song: the peer times songs over 8 minutes both ways and keeps the shorter"
    [nebulos.mod]="a VBlank song: the peer times songs over 8 minutes both ways and keeps the shorter"
    [condom_corruption.mod]="EEx with Dxx on one row: the break's target row is played"
    [dragonf.mod]="EEx with Dxx on one row: the break's target row is played"
    [oxygene2.mod]="EEx with Dxx on one row: the break's target row is played"
)
declare -A sound_differs=(
    [InTheKitchen.mod]="AC1D-packed: not read"
    [zob-the-zob.mod]="Startrekker AM instruments live in a companion file: both renders are silent"
    [dragonf.mod]="EEx with Dxx on one row: the break's target row is played, and the song drifts"
    [fairli.mod]="a ProTracker rule not played yet (sample swap, one-shot loops, 9xx twice): cause not found"
    [lepeltheme.mod]="a ProTracker rule not played yet: cause not found"
    [dammed_illusion.mod]="an 8-channel file played with FastTracker's pitch, 0.9 % sharp of the peer's Amiga clock"
    [Gidion_Graveland.mod]="an 8-channel file played with FastTracker's pitch, 0.9 % sharp of the peer's Amiga clock"
)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
songs=()
for path in "$dir"/*.mod "$dir"/*.MOD; do
    [ -e "$path" ] && songs+=("$(basename "$path")")
done
status=0
for song in "${songs[@]}"; do
    ours=$("$quibrender" --info --json "$dir/$song" 2>/dev/null | grep -o '"duration_ms":[0-9]*' | cut -d: -f2)
    peer=$(openmpt123 --info "$dir/$song" 2>/dev/null | awk '/^Duration/ { split($2, t, ":"); printf "%d", (t[1] * 60 + t[2]) * 1000 + 0.5 }')
    verdict=ok
    if [ -z "$ours" ] || [ -z "$peer" ] || ! awk -v o="$ours" -v p="$peer" 'BEGIN { d = (o - p) / p; exit !(d <= 0.01 && d >= -0.01) }'; then
        verdict=FAIL
        if [ -n "${length_differs[$song]:-}" ]; then verdict="known (${length_differs[$song]})"; else status=1; fi
    fi
    echo "$verdict: $song: length ${ours:-none} ms, openmpt123 ${peer:-none} ms"
    "$quibrender" --seconds 60 "$dir/$song" "$work/$song.ours.raw" 2>/dev/null
    openmpt123 --batch --quiet --stdout --samplerate 44100 --no-float --filter 2 --end-time 60 \
        "$dir/$song" >"$work/$song.peer.raw" 2>/dev/null
done
for i in "${!songs[@]}"; do
    song=${songs[$i]}
    other=${songs[$(((i + 1) % ${#songs[@]}))]}
    same=$("$compare" "$work/$song.ours.raw" "$work/$song.peer.raw" 2>/dev/null) || same=0
    apart=$("$compare" "$work/$song.ours.raw" "$work/$other.peer.raw" 2>/dev/null) || apart=0
    verdict=ok
    if ! awk -v s="$same" -v a="$apart" -v hi="$same_at_least" -v lo="$other_at_most" 'BEGIN { exit !(s >= hi && a <= lo) }'; then
        verdict=FAIL
        if [ -n "${sound_differs[$song]:-}" ]; then verdict="known (${sound_differs[$song]})"; else status=1; fi
    fi
    echo "$verdict: $song: sounds $same like openmpt123's render (at least $same_at_least), $apart like $other's (at most $other_at_most)"
done
exit $status
