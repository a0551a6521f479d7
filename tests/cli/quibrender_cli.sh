#!/usr/bin/env bash
# quibrender's command line: WAV and raw output, lengths, once through, and its failures
# (clear message, exit code 1, no file or a file left as it was); the formats by extension;
# outputs that are not regular files (devices, FIFOs, links) and a reader that goes away;
# other rates against the library's own render, and float samples against the 16-bit ones;
# the stereo separation.
# Usage: quibrender_cli.sh QUIBRENDER SONG.xm WRITE_REFUSED_SONGS LIBRARY_RENDER
set -uo pipefail
quibrender=$1
song=$2
write_refused_songs=$3
library_render=$4
[ -f "$song" ] || { echo "FAIL: song $song is missing"; exit 1; }
work=$(mktemp -d)
trap 'umount "$work/small" 2>/dev/null; rm -rf "$work"' EXIT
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
# One more pass: the once-through render, then the second pass from the repeat row on.
run --repeat 1 "$song" "$work/twice.wav"
[ "$rc" = 0 ] || fail "--repeat 1: exit $rc, $(cat "$work/err")"
twice_frames=$(( ($(stat -c %s "$work/twice.wav") - 44) / 4 ))
[ "$twice_frames" -gt "$once_frames" ] && [ "$twice_frames" -le $((2 * once_frames)) ] ||
    fail "--repeat 1 gave $twice_frames frames against $once_frames once through"
cmp -s <(tail -c +45 "$work/once.wav") <(tail -c +45 "$work/twice.wav" | head -c $((once_frames * 4))) ||
    fail "--repeat 1 does not begin with the once-through render"
run --repeat 0 "$song" "$work/repeat0.wav"
cmp -s "$work/once.wav" "$work/repeat0.wav" || fail "--repeat 0 differs from once through"

# Other rates: blocks of that rate's length, the library's render at that rate byte for
# byte, lengths in seconds and once through counted at that rate.
for case in "8000 160" "48000 960" "96000 1920" "192000 3840"; do
    set -- $case
    "$quibrender" --rate "$1" --blocks 7 "$song" - >"$work/rate.raw" 2>"$work/err" || fail "--rate $1: $(cat "$work/err")"
    [ "$(stat -c %s "$work/rate.raw")" = $((7 * $2 * 4)) ] ||
        fail "--rate $1 --blocks 7: $(stat -c %s "$work/rate.raw") bytes, expected 7 blocks of $2 frames"
    cmp -s "$work/rate.raw" <("$library_render" "$song" "$1" $((7 * $2))) ||
        fail "--rate $1 differs from the library's render at $1 Hz"
done
cmp -s <("$quibrender" --blocks 7 --rate 48000 "$song" -) <("$quibrender" --rate 48000 --blocks 7 "$song" -) ||
    fail "--rate after the length differs from --rate before it"
"$quibrender" --rate 48000 "$song" - >"$work/once48.raw" 2>"$work/err" || fail "once through at 48000: $(cat "$work/err")"
once48=$(( $(stat -c %s "$work/once48.raw") / 4 ))
[ "$once48" = "$("$library_render" "$song" 48000)" ] && [ "$once48" != "$once_frames" ] ||
    fail "once through at 48000 Hz gave $once48 frames, the song lasts $("$library_render" "$song" 48000)"
run --rate 48000 --seconds 1.5 "$song" "$work/seconds48.wav"
[ "$(stat -c %s "$work/seconds48.wav")" = $((44 + 72000 * 4)) ] || fail "--seconds 1.5 at 48000 Hz: $(stat -c %s "$work/seconds48.wav") bytes"
run --rate 48000 --max-seconds 2 "$song" "$work/capped48.raw"
[ "$(stat -c %s "$work/capped48.raw")" = $((96000 * 4)) ] || fail "--max-seconds 2 at 48000 Hz: $(stat -c %s "$work/capped48.raw") bytes"

# Float samples: each float times 32768, rounded and clipped, is the 16-bit render; the
# WAV is IEEE float (format 3, 32 bits) around the raw floats; lengths as for 16 bits.
"$quibrender" --rate 48000 --float --blocks 50 "$song" - >"$work/float.raw" 2>"$work/err" || fail "--float: $(cat "$work/err")"
"$quibrender" --rate 48000 --blocks 50 "$song" - >"$work/pcm48.raw" || fail "--rate 48000 --blocks 50"
run --float --rate 48000 --blocks 50 "$song" "$work/float.wav"
[ "$rc" = 0 ] || fail "float WAV: exit $rc, $(cat "$work/err")"
python3 - "$work/float.raw" "$work/pcm48.raw" "$work/float.wav" 48000 48000 <<'PY' || fail "float output (see above)"
import array, struct, sys
floats = array.array('f', open(sys.argv[1], 'rb').read())
pcm = array.array('h', open(sys.argv[2], 'rb').read())
if sys.byteorder != 'little':
    floats.byteswap(); pcm.byteswap()
problems = []
if len(floats) != 2 * 50 * 960 or len(pcm) != len(floats):
    problems.append('%d floats and %d 16-bit samples for 50 blocks of 960 frames' % (len(floats), len(pcm)))
rounded = [max(-32768, min(32767, round(f * 32768))) for f in floats]
wrong = next((i for i in range(min(len(pcm), len(rounded))) if rounded[i] != pcm[i]), None)
if wrong is not None:
    problems.append('float %d is %r: %d against the 16-bit %d' % (wrong, floats[wrong], rounded[wrong], pcm[wrong]))
if not any(abs(f * 32768 - round(f * 32768)) > 0.01 for f in floats):
    problems.append('the floats hold no detail beyond 16 bits')
wav = open(sys.argv[3], 'rb').read()
chunks, at = {}, 12
while at + 8 <= len(wav):
    name, size = wav[at:at + 4], struct.unpack('<I', wav[at + 4:at + 8])[0]
    chunks[name] = wav[at + 8:at + 8 + size]
    at += 8 + size + (size & 1)
if wav[:4] != b'RIFF' or wav[8:12] != b'WAVE' or struct.unpack('<I', wav[4:8])[0] != len(wav) - 8:
    problems.append('no RIFF/WAVE header with the file size')
fmt = struct.unpack('<HHIIHH', chunks.get(b'fmt ', bytes(16))[:16])
if fmt != (3, 2, int(sys.argv[4]), int(sys.argv[4]) * 8, 8, 32):
    problems.append('fmt chunk %r, expected IEEE float, stereo, 32 bits at %s Hz' % (fmt, sys.argv[4]))
if b'fact' not in chunks or struct.unpack('<I', chunks[b'fact'][:4])[0] != len(floats) // 2:
    problems.append('no fact chunk with the frame count')
if chunks.get(b'data') != open(sys.argv[1], 'rb').read():
    problems.append('the WAV data are not the raw floats')
for problem in problems:
    print('FAIL: ' + problem)
sys.exit(1 if problems else 0)
PY
run --float --blocks 3 "$song" "$work/float2.raw"
[ "$(stat -c %s "$work/float2.raw")" = $((3 * 884 * 8)) ] || fail "--float --blocks 3 at 44100 Hz: $(stat -c %s "$work/float2.raw") bytes"

# Stereo separation: 100 is the song's own render byte for byte; from 0 (both sides the same
# sound but for the gains' rounding at the centre pan) to 200 the sides grow apart; a batch
# renders the same; values outside 0..200 are refused.
for percent in 0 50 100 200; do
    "$quibrender" --stereo-separation $percent --seconds 10 "$song" "$work/sep$percent.raw" 2>"$work/err" ||
        fail "--stereo-separation $percent: $(cat "$work/err")"
done
cmp -s "$work/sep100.raw" <("$quibrender" --seconds 10 "$song" -) || fail "--stereo-separation 100 differs from the song's own render"
python3 - "$work" <<'PY' || fail "stereo separation (see above)"
import array, sys
spread = {}
for percent in (0, 50, 100, 200):
    pcm = array.array('h', open('%s/sep%d.raw' % (sys.argv[1], percent), 'rb').read())
    left, right = pcm[0::2], pcm[1::2]
    spread[percent] = sum(abs(l - r) for l, r in zip(left, right)) / max(1, sum(abs(l) for l in left))
print('left-right difference against the left side: %r' % spread)
if not spread[0] < 0.03 or not spread[0] < spread[50] < spread[100] < spread[200]:
    print('FAIL: the sides do not come together at 0 and grow apart up to 200')
    sys.exit(1)
PY
mkdir "$work/sep_batch"
cp "$song" "$work/sep_batch/song.xm"
run -q --stereo-separation 0 --seconds 10 --format raw -o "$work/sep_out" "$work/sep_batch"
cmp -s "$work/sep_out/song.raw" "$work/sep0.raw" || fail "a batch at --stereo-separation 0 differs from the one-song render (exit $rc)"
for percent in 201 -1 50.5 ""; do
    expect_error "stereo-separation wants a whole number of percent from 0 to 200" --stereo-separation "$percent" "$song" "$work/x.wav"
done

# Bad arguments and input.
expect_error usage
expect_error usage "$song"
expect_error "unknown option" --loud "$song" "$work/x.wav"
expect_error "seconds" --seconds 0 "$song" "$work/x.wav"
expect_error "seconds" --seconds abc "$song" "$work/x.wav"
expect_error "blocks" --blocks -3 "$song" "$work/x.wav"
expect_error "blocks" --blocks 2.5 "$song" "$work/x.wav"
expect_error "one length only" --blocks 2 --seconds 1 "$song" "$work/x.wav"
for rate in 7999 192001 48k "" -44100; do
    expect_error "rate wants a whole number of frames per second from 8000 to 192000" --rate "$rate" "$song" "$work/x.wav"
done
expect_error "needs a value" "$song" "$work/x.wav" --rate
# Refused input: one line naming the file and the reason, exit code 1, nothing written.
"$write_refused_songs" "$work" || fail "could not write the refused songs"
printf "RIFF\0\0\0\0WAVEnot a song" >"$work/riff.xm"
: >"$work/empty.xm"
refused() {  # input, expected standard error line
    run "$1" "$work/x.wav"
    [ "$rc" = 1 ] || fail "input $1: exit $rc, not 1"
    [ "$(cat "$work/err")" = "quibrender: $2" ] || fail "input $1: '$(cat "$work/err")', expected 'quibrender: $2'"
}
refused "$work/none.xm" "cannot open '$work/none.xm': No such file or directory"
refused "$work" "cannot open '$work': is a directory"
refused "$work/empty.xm" "cannot load '$work/empty.xm': empty file"
refused "$work/riff.xm" "cannot load '$work/riff.xm': no XM signature"
refused "$work/forty_channels.xm" "cannot load '$work/forty_channels.xm': 40 channels (at most 32)"
refused "$work/33_samples.xm" "cannot load '$work/33_samples.xm': instrument 3 declares 33 samples (at most 32)"
expect_error "repeat" --repeat -1 "$song" "$work/x.wav"
expect_error "repeat" --repeat 1 --seconds 2 "$song" "$work/x.wav"
[ ! -e "$work/x.wav" ] || fail "a failed run left $work/x.wav"

# Failed writes: exit 1 and nothing half-written left behind.
expect_error "cannot write '$work/no/such/dir/x.wav'" "$song" "$work/no/such/dir/x.wav"
mkdir "$work/dir.wav"
expect_error "cannot write '$work/dir.wav': Is a directory" "$song" "$work/dir.wav"
if [ -w /dev/full ]; then
    "$quibrender" --blocks 10 "$song" - >/dev/full 2>"$work/err"
    rc=$?
    [ "$rc" = 1 ] && grep -q "cannot write '-'" "$work/err" || fail "a full standard output: exit $rc, $(cat "$work/err")"
    # Named as the output, raw or WAV: written into, a clear error, and still the device.
    for out in /dev/full; do
        run --blocks 10 "$song" "$out"
        [ "$rc" = 1 ] && [ "$(cat "$work/err")" = "quibrender: cannot write '$out': No space left on device" ] ||
            fail "into $out: exit $rc, $(cat "$work/err")"
        [ -c "$out" ] || fail "$out is no longer a character device"
    done
fi

# Outputs that are not regular files are written into, never replaced.
mkfifo "$work/fifo" || fail "mkfifo"
cat "$work/fifo" >"$work/from_fifo.raw" &
reader=$!
run --blocks 10 "$song" "$work/fifo"
wait "$reader"
[ "$rc" = 0 ] && [ -p "$work/fifo" ] || fail "into a FIFO: exit $rc, $(cat "$work/err"), $(ls -l "$work/fifo")"
cmp -s "$work/from_fifo.raw" "$work/blocks.wav" || fail "a FIFO's reader did not get the WAV a file gets"
if mknod "$work/null" c 1 3 2>/dev/null; then
    run --blocks 10 "$song" "$work/null"
    [ "$rc" = 0 ] && [ -c "$work/null" ] || fail "into a character device: exit $rc, $(ls -l "$work/null")"
else
    echo "SKIP character device: mknod is not permitted here"
fi
echo "earlier" >"$work/target.wav"
ln -s target.wav "$work/link.wav"
run --blocks 10 "$song" "$work/link.wav"
[ "$rc" = 0 ] && [ -L "$work/link.wav" ] && [ "$(readlink "$work/link.wav")" = target.wav ] ||
    fail "through a symbolic link: exit $rc, $(ls -l "$work/link.wav")"
cmp -s "$work/target.wav" "$work/blocks.wav" || fail "the link's target does not hold the render"
ln -s "$work/missing_target.wav" "$work/dangling.wav"
run --blocks 10 "$song" "$work/dangling.wav"
[ "$rc" = 0 ] && [ -L "$work/dangling.wav" ] && cmp -s "$work/missing_target.wav" "$work/blocks.wav" ||
    fail "through a dangling link: exit $rc, $(ls -l "$work/dangling.wav")"

# A reader that goes away: the render ends quietly (killed by SIGPIPE, or 0).
"$quibrender" --seconds 60 "$song" - 2>"$work/err" | head -c 1000 >/dev/null
rc=${PIPESTATUS[0]}
{ [ "$rc" = 141 ] || [ "$rc" = 0 ]; } && [ ! -s "$work/err" ] || fail "closed pipe: exit $rc, '$(cat "$work/err")'"
mkfifo "$work/fifo2"
head -c 100 "$work/fifo2" >/dev/null &
run --seconds 60 "$song" "$work/fifo2"
wait
{ [ "$rc" = 141 ] || [ "$rc" = 0 ]; } && [ ! -s "$work/err" ] || fail "closed FIFO: exit $rc, '$(cat "$work/err")'"

# Formats by extension. Lossless ones decode to the raw render's very bytes.
version=$("$quibrender" --version)
echo "$version" | grep -Eq '^quibrender [0-9]+\.[0-9]+\.[0-9]+ ' || fail "--version: '$version'"
run --blocks 10 "$song" "$work/x.mp4"
[ "$rc" = 1 ] && grep -q "unknown output format" "$work/err" || fail "unknown extension: exit $rc, $(cat "$work/err")"
run --blocks 10 "$song" "$work/blocks2.RAW"
cmp -s "$work/blocks2.RAW" "$work/blocks.raw" || fail ".RAW is not the raw render"
if echo "$version" | grep -q FLAC; then
    run --blocks 10 "$song" "$work/blocks.flac"
    [ "$rc" = 0 ] || fail "FLAC: exit $rc, $(cat "$work/err")"
    if command -v flac >/dev/null; then
        flac -s -d --force-raw-format --endian=little --sign=signed -o "$work/flac.raw" "$work/blocks.flac" ||
            fail "the FLAC does not decode"
        cmp -s "$work/flac.raw" "$work/blocks.raw" || fail "the FLAC does not decode to the raw render"
    else
        echo "SKIP FLAC decoding: the flac tool is missing"
    fi
    for extension in ogg mp3; do
        run --blocks 10 "$song" "$work/blocks.$extension"
        [ "$rc" = 0 ] && [ -s "$work/blocks.$extension" ] || fail "$extension: exit $rc, $(cat "$work/err")"
    done
    head -c 4 "$work/blocks.ogg" | grep -q OggS || fail "the .ogg is no Ogg stream"
    # Float samples into FLAC: 24-bit samples at the chosen rate, every frame.
    run --float --rate 48000 --blocks 10 "$song" "$work/float.flac"
    [ "$rc" = 0 ] || fail "--float FLAC: exit $rc, $(cat "$work/err")"
    info=$(python3 -c '
import sys
d = open(sys.argv[1], "rb").read()[8:26]  # STREAMINFO after "fLaC" and its block header
bits = int.from_bytes(d[10:18], "big")
print(bits >> 44, (bits >> 41 & 7) + 1, (bits >> 36 & 31) + 1, bits & (1 << 36) - 1)' "$work/float.flac")
    [ "$info" = "48000 2 24 9600" ] || fail "--float FLAC: rate, channels, bits, frames '$info', expected '48000 2 24 9600'"
    for extension in ogg mp3; do
        run --float --blocks 10 "$song" "$work/float.$extension"
        [ "$rc" = 0 ] && [ -s "$work/float.$extension" ] || fail "--float $extension: exit $rc, $(cat "$work/err")"
    done
    # libsndfile is loaded for the containers only: a raw render never maps it.
    LD_DEBUG=files "$quibrender" --blocks 10 "$song" - 2>"$work/loaded" >/dev/null || fail "raw render with LD_DEBUG"
    ! grep -q libsndfile "$work/loaded" || fail "a raw render loaded libsndfile"
    LD_DEBUG=files "$quibrender" --blocks 10 "$song" "$work/loaded.flac" 2>"$work/loaded" ||
        fail "FLAC render with LD_DEBUG"
    grep -q libsndfile "$work/loaded" || fail "LD_DEBUG shows no libsndfile for a FLAC render"
else
    run --blocks 10 "$song" "$work/blocks.flac"
    [ "$rc" = 1 ] && grep -q "without libsndfile" "$work/err" || fail "FLAC without libsndfile: exit $rc, $(cat "$work/err")"
fi
if ! echo "$version" | grep -q Opus; then
    run --blocks 10 "$song" "$work/blocks.opus"
    [ "$rc" = 1 ] && grep -q "cannot write '$work/blocks.opus': " "$work/err" && [ ! -e "$work/blocks.opus" ] ||
        fail "Opus: exit $rc, $(cat "$work/err")"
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

# A disk that fills during the render: a clear error, and neither a partial file nor the
# temporary one left; a file already there stays as it was.
mkdir "$work/small"
if mount -t tmpfs -o size=256k tmpfs "$work/small" 2>/dev/null; then
    expect_error "No space left on device" --seconds 10 "$song" "$work/small/full.wav"
    [ ! -e "$work/small/full.wav" ] || fail "a full disk left a partial WAV"
    echo "earlier" >"$work/small/kept.wav"
    expect_error "No space left on device" --seconds 10 "$song" "$work/small/kept.wav"
    [ "$(cat "$work/small/kept.wav")" = "earlier" ] || fail "a full disk replaced the existing WAV"
    if echo "$version" | grep -q FLAC; then
        expect_error "cannot write" --seconds 30 "$song" "$work/small/full.flac"
        [ ! -e "$work/small/full.flac" ] || fail "a full disk left a partial FLAC"
    fi
    leftovers=$(ls -A "$work/small" | grep -v '^kept.wav$')
    [ -z "$leftovers" ] || fail "a full disk left files behind: $leftovers"
    umount "$work/small"
else
    echo "SKIP full disk: mounting a small tmpfs is not permitted here"
fi

if [ "$failures" != 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "quibrender command line: all checks passed"
