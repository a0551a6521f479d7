#!/usr/bin/env bash
# quibrender's command line: WAV and raw output, lengths, once through, and its failures
# (clear message, exit code 1, no file or a file left as it was).
# Usage: quibrender_cli.sh QUIBRENDER SONG.xm
set -uo pipefail
quibrender=$1
song=$2
[ -f "$song" ] || { echo "FAIL: song $song is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs quibrender; keeps its exit code in $rc and its standard error in $work/err.
run() { "$quibrender" "$@" 2>"$work/err"; rc=$?; }
expect_error() {  # expected exit 1, a message matching $1, and nothing written
    local pattern=$1
    shift
    run "$@"
    [ "$rc" = 1 ] || fail "quibrender $* exited $rc, not 1"
    grep -q -- "$pattern" "$work/err" || fail "quibrender $*: no '$pattern' in: $(cat "$work/err")"
}

# The WAV header's fields against a data length in frames.
check_wav() {
    local file=$1 frames=$2
    field() { od -A n --endian=little -t "u$1" -j "$2" -N "$1" "$file" | tr -d ' '; }
    local got="$(head -c 4 "$file")$(tail -c +9 "$file" | head -c 8)$(tail -c +37 "$file" | head -c 4)"
    got="$got $(field 4 4) $(field 4 16) $(field 2 20) $(field 2 22) $(field 4 24) $(field 4 28)"
    got="$got $(field 2 32) $(field 2 34) $(field 4 40) $(stat -c %s "$file")"
    local want="RIFFWAVEfmt data $((36 + frames * 4)) 16 1 2 44100 176400 4 16 $((frames * 4)) $((44 + frames * 4))"
    [ "$got" = "$want" ] || fail "$file: header and size '$got', expected '$want'"
}

# Fixed lengths: whole blocks, seconds rounded up to a frame; raw output is the WAV's data.
run --blocks 10 "$song" "$work/blocks.wav"
[ "$rc" = 0 ] && [ ! -s "$work/err" ] || fail "--blocks 10: exit $rc, $(cat "$work/err")"
check_wav "$work/blocks.wav" 8840
run --seconds 1.5 "$song" "$work/seconds.wav"
[ "$rc" = 0 ] || fail "--seconds 1.5: exit $rc"
check_wav "$work/seconds.wav" 66150
run --seconds 0.00001 "$song" "$work/tiny.wav"
check_wav "$work/tiny.wav" 1
"$quibrender" --blocks 10 "$song" - >"$work/blocks.raw" 2>"$work/err" || fail "raw output failed"
cmp -s <(tail -c +45 "$work/blocks.wav") "$work/blocks.raw" || fail "raw output differs from the WAV data"
[ ! -s "$work/err" ] || fail "quiet when standard error is no terminal: $(cat "$work/err")"

# Once through: ends by itself, and its start is the same sound as any fixed length.
run "$song" "$work/once.wav"
[ "$rc" = 0 ] || fail "once through: exit $rc, $(cat "$work/err")"
once_frames=$(( ($(stat -c %s "$work/once.wav") - 44) / 4 ))
check_wav "$work/once.wav" "$once_frames"
[ "$once_frames" -gt $((44100 * 5)) ] && [ "$once_frames" -lt $((44100 * 600)) ] ||
    fail "once through gave $once_frames frames"
cmp -s <(tail -c +45 "$work/once.wav" | head -c 35360) "$work/blocks.raw" ||
    fail "once through does not begin with the fixed-length render"
run --max-seconds 2 "$song" "$work/capped.wav"
check_wav "$work/capped.wav" 88200

# Bad arguments and input.
expect_error usage
expect_error usage "$song"
expect_error "unknown option" --loud "$song" "$work/x.wav"
expect_error "seconds" --seconds 0 "$song" "$work/x.wav"
expect_error "seconds" --seconds abc "$song" "$work/x.wav"
expect_error "blocks" --blocks -3 "$song" "$work/x.wav"
expect_error "blocks" --blocks 2.5 "$song" "$work/x.wav"
expect_error "one length only" --blocks 2 --seconds 1 "$song" "$work/x.wav"
expect_error "cannot open '$work/none.xm'" "$work/none.xm" "$work/x.wav"
expect_error "cannot open" "$work" "$work/x.wav"
printf "RIFF\0\0\0\0WAVEnot a song" >"$work/short.xm"
expect_error "cannot load '$work/short.xm'" "$work/short.xm" "$work/x.wav"
[ ! -e "$work/x.wav" ] || fail "a failed run left $work/x.wav"

# Failed writes: exit 1 and nothing half-written left behind.
expect_error "cannot write '$work/no/such/dir/x.wav'" "$song" "$work/no/such/dir/x.wav"
if [ -w /dev/full ]; then
    "$quibrender" --blocks 10 "$song" - >/dev/full 2>"$work/err"
    rc=$?
    [ "$rc" = 1 ] && grep -q "cannot write '-'" "$work/err" || fail "a full standard output: exit $rc, $(cat "$work/err")"
fi
# Interrupted: a WAV already there stays as it was, and no temporary file remains.
echo "earlier" >"$work/kept.wav"
"$quibrender" --seconds 20000 "$song" "$work/kept.wav" 2>"$work/err" &
pid=$!
sleep 0.5
kill -TERM "$pid"
wait "$pid"
rc=$?
[ "$rc" = 1 ] && grep -q interrupted "$work/err" || fail "interrupted render: exit $rc, $(cat "$work/err")"
[ "$(cat "$work/kept.wav")" = "earlier" ] || fail "an interrupted render replaced the existing WAV"
leftovers=$(find "$work" -name '*.part*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

if [ "$failures" != 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "quibrender command line: all checks passed"
