#!/usr/bin/env bash
# quibplay's console entry: banner and usage without a file, the load error otherwise,
# exit code 0 on every path. Usage: cli_test.sh <path to quibplay>
set -u
player="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() {  # name, expected output file, command...
    local name="$1" expected="$2"
    shift 2
    "$@" >"$work/out" 2>"$work/err" </dev/null
    local code=$?
    if [ "$code" -ne 0 ]; then
        echo "FAIL $name: exit code $code"
        failures=$((failures + 1))
    fi
    if ! cmp -s "$expected" "$work/out"; then
        echo "FAIL $name: output differs"
        diff <(od -c "$expected") <(od -c "$work/out") | head -20
        failures=$((failures + 1))
    fi
}

line=$(printf -- '-%.0s' $(seq 61))
printf '%s\nTRAKLET example XM player.\n' "$line" >"$work/banner_head"
printf '%s\nSyntax: quibplay infile.xm\n\n' "$line" >"$work/banner_tail"
printf 'Error loading song\n' >"$work/load_error"

# Without a file: five strings (the last ends in an empty line), the third our own
# notice; the others are checked byte for byte.
"$player" >"$work/usage" 2>&1 </dev/null
code=$?
[ "$code" -eq 0 ] || { echo "FAIL usage: exit code $code"; failures=$((failures + 1)); }
[ "$(wc -l <"$work/usage")" -eq 6 ] || { echo "FAIL usage: not six lines"; failures=$((failures + 1)); }
head -n 2 "$work/usage" | cmp -s - "$work/banner_head" || { echo "FAIL usage: banner head"; failures=$((failures + 1)); }
tail -n 3 "$work/usage" | cmp -s - "$work/banner_tail" || { echo "FAIL usage: banner tail"; failures=$((failures + 1)); }
sed -n 3p "$work/usage" | grep -q . || { echo "FAIL usage: empty notice"; failures=$((failures + 1)); }

: >"$work/empty.xm"
printf 'extended Module: and more bytes beyond the signature' >"$work/lowercase.xm"
printf 'Extended Module:' >"$work/short.xm"
expect "missing file" "$work/load_error" "$player" "$work/does-not-exist.xm"
expect "empty file" "$work/load_error" "$player" "$work/empty.xm"
expect "wrong signature" "$work/load_error" "$player" "$work/lowercase.xm"
expect "16 bytes" "$work/load_error" "$player" "$work/short.xm"
expect "a directory" "$work/load_error" "$player" "$work"
expect "only the first argument" "$work/load_error" "$player" "$work/empty.xm" "$work/lowercase.xm"

[ "$failures" -eq 0 ] && echo "quibplay console entry: all checks passed"
exit "$failures"
