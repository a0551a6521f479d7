#!/usr/bin/env bash
# Renders songs with a cross-built quibrender (run through an emulator or Wine) and with the
# native one, and compares the raw PCM byte for byte: the four golden songs of the
# repository (tests/data/golden) for 1000 blocks, then SONGS of the shared songs under
# SHARED_DIR/xm/songs when that folder exists (spread over the sorted list; "all" for every
# one) for BLOCKS blocks each ("once" renders them whole, once through).
# Usage: cross_render_compare.sh NATIVE_QUIBRENDER SHARED_DIR SONGS BLOCKS -- RUNNER... QUIBRENDER
set -uo pipefail
native=$1 shared=$2 song_count=$3 blocks=$4
shift 4
[ "${1:-}" = "--" ] && shift

golden_dir=$(cd "$(dirname "$0")/../data/golden" && pwd) || exit 1
mapfile -t golden < <(find "$golden_dir" -name '*.xm' | sort)
[ "${#golden[@]}" -gt 0 ] || { echo "FAILED: no golden songs in $golden_dir"; exit 1; }
all_songs=()
if [ -d "$shared/xm/songs" ]; then
    mapfile -t all_songs < <(find "$shared/xm/songs" -iname '*.xm' | sort)
else
    echo "no shared songs at $shared: the golden songs only"
fi
songs=()
if [ "$song_count" = all ]; then
    songs=("${all_songs[@]}")
elif [ "$song_count" -gt 0 ] && [ "${#all_songs[@]}" -gt 0 ]; then
    for ((i = 0; i < song_count && i < ${#all_songs[@]}; i++)); do
        songs+=("${all_songs[i * ${#all_songs[@]} / song_count]}")
    done
fi

length_args() {  # golden songs: the golden length; others: BLOCKS, or once through
    if [ "$2" = golden ]; then echo "--blocks 1000"
    elif [ "$blocks" = once ]; then echo "--max-seconds 600"
    else echo "--blocks $blocks"; fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 compared=0 refused=0 frames_total=0
compare() {
    local song=$1 kind=$2 args name
    shift 2
    args=$(length_args "$song" "$kind")
    name=$(basename "$song")
    # shellcheck disable=SC2086
    "$native" $args "$song" - >"$work/native.pcm" 2>"$work/native.err"
    local native_rc=$?
    # shellcheck disable=SC2086
    "$@" $args "$song" - >"$work/target.pcm" 2>"$work/target.err"
    local target_rc=$?
    compared=$((compared + 1))
    local bytes
    bytes=$(stat -c %s "$work/native.pcm")
    # Windows ends text lines with CR LF.
    if [ "$native_rc" = 1 ] && [ "$target_rc" = 1 ] && cmp -s "$work/native.err" <(tr -d '\r' <"$work/target.err"); then
        printf 'refused %s by both: %s\n' "$name" "$(head -c 300 "$work/native.err")"
        refused=$((refused + 1))
    elif [ "$native_rc" != 0 ] || [ "$target_rc" != 0 ]; then
        printf 'FAILED  %s: exit native %s, target %s\n%s\n' "$name" "$native_rc" "$target_rc" \
            "$(head -c 1000 "$work/target.err")"
        failed=$((failed + 1))
    elif [ "$bytes" -eq 0 ] || ! cmp -s "$work/native.pcm" "$work/target.pcm"; then
        local first
        first=$(cmp "$work/native.pcm" "$work/target.pcm" 2>&1 | head -1)
        printf 'DIFFERS %s (%s bytes native, %s target): %s\n' "$name" "$bytes" \
            "$(stat -c %s "$work/target.pcm")" "$first"
        failed=$((failed + 1))
    else
        printf 'same    %s: %d frames\n' "$name" $((bytes / 4))
        frames_total=$((frames_total + bytes / 4))
    fi
}

for song in "${golden[@]}"; do compare "$song" golden "$@"; done
for song in "${songs[@]}"; do compare "$song" song "$@"; done
echo "$compared songs compared: $((compared - failed - refused)) identical ($frames_total frames)," \
     "$refused refused alike, $failed differ or failed"
[ "$compared" -gt 0 ] && [ "$failed" = 0 ]
