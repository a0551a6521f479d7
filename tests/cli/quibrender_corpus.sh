#!/usr/bin/env bash
# Renders every XM file of the shared test data once through (60 s at most) with quibrender:
# each must render without fault, or be refused with the loader's one-line message.
# Usage: quibrender_corpus.sh QUIBRENDER XM_DIR. Exit 77 (skipped) when XM_DIR is absent.
set -uo pipefail
quibrender=$1
dir=$2
if [ ! -d "$dir" ]; then
    echo "skipped: no shared XM files at $dir"
    exit 77
fi
export quibrender
one() {
    local file=$1 err bytes rc
    err=$(mktemp)
    bytes=$({ "$quibrender" --max-seconds 60 "$file" - 2>"$err"; echo $? >"$err.rc"; } | wc -c)
    rc=$(cat "$err.rc")
    if [ "$rc" = 0 ] && [ ! -s "$err" ] && [ "$bytes" -gt 0 ] && [ $((bytes % 4)) = 0 ]; then
        echo "rendered $((bytes / 4)) frames: $file"
    elif [ "$rc" = 1 ] && [ "$(wc -l <"$err")" = 1 ] && grep -q "^quibrender: cannot load '" "$err"; then
        echo "refused: $file: $(cat "$err")"
    else
        printf 'FAULT (exit %s, %s bytes): %s\n%s\n' "$rc" "$bytes" "$file" "$(head -c 2000 "$err")"
    fi
    rm -f "$err" "$err.rc"
}
export -f one
results=$(find "$dir" -type f -iname '*.xm' -print0 | sort -z |
          xargs -0 -n 1 -P "$(nproc)" bash -c 'one "$1"' _)
echo "$results"
total=$(grep -c -E '^(rendered|refused|FAULT)' <<<"$results")
faults=$(grep -c '^FAULT' <<<"$results")
echo "$total files, $faults faults"
[ "$total" -gt 0 ] && [ "$faults" = 0 ]
