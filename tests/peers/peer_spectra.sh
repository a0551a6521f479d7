#!/usr/bin/env bash
# The shared songs in the forms the loader learned last (the 1.02 layout, 23 samples in an
# instrument, ADPCM-packed samples) sound as openmpt123 plays them: 60 s of each, rendered
# by quibrender and by openmpt123 with linear interpolation, compared by spectral_compare.
# Each must score high against its own song and low against another one, which shows the
# score tells songs apart (silence scores 0).
# Usage: peer_spectra.sh QUIBRENDER SPECTRAL_COMPARE XM_DIR. Exit 77 (skipped) without the
# shared files or openmpt123.
set -uo pipefail
quibrender=$1
compare=$2
dir=$3
same_at_least=0.85
other_at_most=0.5
if [ ! -d "$dir" ]; then
    echo "skipped: no shared XM files at $dir"
    exit 77
fi
if ! command -v openmpt123 >/dev/null; then
    echo "skipped: openmpt123 is not installed (tools/install-deps.sh test)"
    exit 77
fi
songs=(libxmp_dontyou libxmp_grass_near_the_house libxmp_MRHPx-HBTN_LUCiFER)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for song in "${songs[@]}"; do
    if ! "$quibrender" --seconds 60 "$dir/songs/$song.xm" "$work/$song.ours.raw"; then
        echo "FAIL: quibrender did not render $song"
        exit 1
    fi
    openmpt123 --batch --quiet --stdout --samplerate 44100 --no-float --filter 2 --end-time 60 \
        "$dir/songs/$song.xm" >"$work/$song.peer.raw" 2>/dev/null
done
status=0
for i in "${!songs[@]}"; do
    song=${songs[$i]}
    other=${songs[$(((i + 1) % ${#songs[@]}))]}
    same=$("$compare" "$work/$song.ours.raw" "$work/$song.peer.raw") || exit 1
    apart=$("$compare" "$work/$song.ours.raw" "$work/$other.peer.raw") || exit 1
    verdict=ok
    if ! awk -v s="$same" -v a="$apart" -v hi="$same_at_least" -v lo="$other_at_most" 'BEGIN { exit !(s >= hi && a <= lo) }'; then
        verdict=FAIL
        status=1
    fi
    echo "$verdict: $song: $same against openmpt123's render (at least $same_at_least), $apart against $other's (at most $other_at_most)"
done
exit $status
