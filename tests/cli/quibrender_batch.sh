#!/usr/bin/env bash
# quibrender with many inputs: a batch of the shared songs (or, without them, the golden
# songs and the demo song) with -j 2 and a broken file in the middle: every other output
# equals the one-file render, the broken one is reported, the exit code is 1; relative
# paths and formats; the progress line on a pseudo-terminal and not in a pipe; --info and
# --info --json (durations equal to song_duration_ms); --stems summed against the float
# mix within the stated bound; --trim; --bits 24; refusals; an interrupted batch.
# Usage: quibrender_batch.sh QUIBRENDER SHARED_XM_DIR GOLDEN_DIR DEMO.xm LIBRARY_RENDER
set -uo pipefail
quibrender=$1
shared=$2/songs
golden=$(realpath "$3")
demo=$(realpath "$4")
library_render=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { "$quibrender" "$@" >"$work/out" 2>"$work/err"; rc=$?; }

# The batch's input: the shared songs (linked), or the golden and demo songs; a file that is
# no song sorts into the middle.
mkdir -p "$work/in/sub"
if [ -d "$shared" ]; then
    for song in "$shared"/*.xm; do ln -s "$song" "$work/in/$(basename "$song")"; done
else
    echo "NOTE: $shared is absent: the batch renders the golden songs and the demo song"
    for song in "$golden"/*.xm "$demo"; do ln -s "$song" "$work/in/$(basename "$song")"; done
fi
printf 'not a song, but long enough to be read' >"$work/in/m_broken.xm"
ln -s "$golden/env.xm" "$work/in/sub/Env.XM"
echo "not a song either, and not .xm" >"$work/in/notes.txt"
songs=$(find -L "$work/in" -iname '*.xm' | wc -l)

run -j 2 "$work/in" -o "$work/batch"
[ "$rc" = 1 ] || fail "a batch with a broken file exited $rc, not 1"
[ "$(cat "$work/err")" = "quibrender: cannot load '$work/in/m_broken.xm': no XM signature
quibrender: $((songs - 1)) of $songs songs rendered, 1 failed" ] || fail "batch messages: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "a batch wrote to standard output: $(head -c 300 "$work/out")"
[ ! -e "$work/batch/m_broken.wav" ] || fail "the broken file has an output"
leftovers=$(find "$work/batch" -name '*.part*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"
[ "$(find "$work/batch" -type f | wc -l)" = $((songs - 1)) ] || fail "outputs: $(cd "$work/batch" && find . -type f)"
# Each output is the one-file form's render (its WAV, compared whole for the first song,
# and the data of every one against the raw render).
first=$(find -L "$work/in" -maxdepth 1 -name '*.xm' ! -name m_broken.xm | sort | head -n 1)
"$quibrender" "$first" "$work/one.wav" && cmp -s "$work/one.wav" "$work/batch/$(basename "$first" .xm).wav" ||
    fail "$(basename "$first"): the batch's WAV differs from the one-file render's"
while IFS= read -r song; do
    relative=${song#"$work/in/"}
    out="$work/batch/${relative%.*}.wav"
    cmp -s <(tail -c +45 "$out") <("$quibrender" "$song" -) || fail "$relative: the batch's output differs"
done < <(find -L "$work/in" -iname '*.xm' ! -name m_broken.xm)
[ -f "$work/batch/sub/Env.wav" ] || fail "the relative path sub/Env.XM was not kept: $(ls -R "$work/batch" | head)"

# Formats by name; files named themselves go under their own name; the same output twice.
run --format raw -j 2 "$golden/basic.xm" "$golden/amiga.xm" "$golden/amiga.xm" -o "$work/raw"
[ "$rc" = 1 ] && grep -q "'$golden/amiga.xm' not rendered: '$golden/amiga.xm' has the same output '$work/raw/amiga.raw'" "$work/err" ||
    fail "an output taken twice: exit $rc, $(cat "$work/err")"
cmp -s "$work/raw/basic.raw" <("$quibrender" "$golden/basic.xm" -) || fail "--format raw differs from -"

# The progress line: redrawn on a terminal (and the summary), nothing in a pipe or with -q.
progress() {  # options...: standard error as a terminal shows it
    python3 - "$quibrender" "$@" <<'PY'
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
out = b''
while True:
    try:
        data = os.read(fd, 65536)
    except OSError:
        break
    if not data:
        break
    out += data
os.waitpid(pid, 0)
sys.stdout.write(out.decode('latin-1'))
PY
}
screen=$(progress -j 2 "$golden" -o "$work/tty")
echo "$screen" | grep -Eq $'\r[0-9]+/4 songs  [0-9]+ s of audio  [0-9]+x real time' ||
    fail "no progress line on a terminal: $(echo "$screen" | cat -A | head -c 600)"
echo "$screen" | grep -q "quibrender: 4 songs rendered" || fail "no summary on a terminal: $(echo "$screen" | cat -A | tail -c 300)"
[ -z "$(progress -q -j 2 "$golden" -o "$work/tty")" ] || fail "-q still shows progress"
run -j 2 "$golden" -o "$work/pipe"
[ "$rc" = 0 ] && [ ! -s "$work/err" ] || fail "in a pipe: exit $rc, standard error '$(cat "$work/err")'"
run -v -j 2 "$golden" -o "$work/pipe"
[ "$(grep -c -- "-> $work/pipe/.*\.wav  [0-9]:[0-9][0-9]\.[0-9]*  [0-9]*x real time" "$work/err")" = 4 ] ||
    fail "-v: $(cat "$work/err")"

# --info: the text, and one JSON object a file with the library's own duration.
run --info "$demo"
for field in 'name  ' 'tracker  ' 'format       XM 1.04' 'channels     10' 'instruments  ' 'duration     0:52.440 (52440 ms'; do
    grep -q -- "$field" "$work/out" || fail "--info has no '$field': $(cat "$work/out")"
done
run --info --json "$work/in" "$demo"
[ "$rc" = 1 ] || fail "--info --json with a broken file: exit $rc"
python3 - "$work/out" "$library_render" "$work/in/m_broken.xm" $((songs + 1)) <<'PY' || fail "--info --json (see above)"
import json, subprocess, sys
out, library_render, broken, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
problems = []
objects = [json.loads(line) for line in open(out, encoding='utf-8')]
if len(objects) != count:
    problems.append('%d objects for %d files' % (len(objects), count))
for o in objects:
    if o['file'] == broken:
        if o.get('error') != 'no XM signature':
            problems.append('the broken file: %r' % o)
        continue
    want = int(subprocess.check_output([library_render, o['file'], '44100', 'ms']))
    if o['duration_ms'] != want:
        problems.append('%s: duration_ms %r, song_duration_ms %d' % (o['file'], o['duration_ms'], want))
    keys = {'name', 'tracker', 'version', 'channels', 'orders', 'patterns', 'instruments', 'duration_frames'}
    if not keys <= set(o) or not isinstance(o['instruments'], list) or len(o['instruments']) == 0:
        problems.append('%s: fields %r' % (o['file'], sorted(o)))
for problem in problems:
    print('FAIL: ' + problem)
sys.exit(1 if problems else 0)
PY

# --stems: one file per channel, each the channel alone for the song's whole length; their
# float sum is the float mix within (2C + 2) * 2^-24 * (sum of |stem| + |mix|) a sample (the
# voices' magnitudes, which the bound is stated in, estimated from what the files hold).
run --stems --float --format raw "$golden/basic.xm" -o "$work/stems"
[ "$rc" = 0 ] || fail "--stems: exit $rc, $(cat "$work/err")"
"$quibrender" --float "$golden/basic.xm" "$work/mix.raw" || fail "the float mix"
python3 - "$work/mix.raw" "$work"/stems/basic.ch*.raw <<'PY' || fail "--stems (see above)"
import array, sys
mix = array.array('f', open(sys.argv[1], 'rb').read())
stems = [array.array('f', open(name, 'rb').read()) for name in sys.argv[2:]]
if sys.byteorder != 'little':
    for a in [mix] + stems:
        a.byteswap()
channels = len(stems)
problems = []
if channels != 6 or [n.rsplit('.ch', 1)[1] for n in sys.argv[2:]] != ['%02d.raw' % c for c in range(1, 7)]:
    problems.append('stems %r for 6 channels' % sys.argv[2:])
if any(len(s) != len(mix) for s in stems):
    problems.append('stem lengths %r, the mix %d' % ([len(s) for s in stems], len(mix)))
worst, unit = 0.0, 2.0 ** -24
for i in range(len(mix)):
    values = [s[i] for s in stems]
    error = abs(sum(values) - mix[i])
    bound = (2 * channels + 2) * unit * (sum(abs(v) for v in values) + abs(mix[i]))
    if error > bound:
        problems.append('sample %d: stems sum to %r, the mix is %r' % (i, sum(values), mix[i]))
        break
    worst = max(worst, error)
if all(sum(abs(v) for v in s) == 0 for s in stems[:1]):
    problems.append('the first stem is silent')
print('stems: the largest difference from the float mix is %.3g (%.2f * 2^-24)' % (worst, worst / unit))
for problem in problems:
    print('FAIL: ' + problem)
sys.exit(1 if problems else 0)
PY
expect_refusal() {  # pattern, arguments...
    local pattern=$1
    shift
    run "$@"
    [ "$rc" = 1 ] && grep -q -- "$pattern" "$work/err" || fail "quibrender $*: exit $rc, $(cat "$work/err")"
}

# --trim: the demo song ends in silence; trimmed, it ends at its last frame with sound.
"$quibrender" "$demo" "$work/full.raw" && "$quibrender" --trim "$demo" "$work/trim.raw" || fail "--trim renders"
python3 - "$work/full.raw" "$work/trim.raw" <<'PY' || fail "--trim (see above)"
import array, sys
full, trim = (array.array('h', open(name, 'rb').read()) for name in sys.argv[1:3])
last = max(i for i, s in enumerate(full) if s != 0) // 2
if len(trim) // 2 != last + 1 or trim != full[:len(trim)] or len(full) <= len(trim):
    sys.exit('FAIL: %d frames trimmed, %d in all, the last with sound is %d' % (len(trim) // 2, len(full) // 2, last))
PY

# --bits 24: the same mix rounded to 24 bits (within half a 16-bit step of 256 times the
# 16-bit samples), in WAV (24 bits a sample) and FLAC; the lossy formats refuse it.
run --bits 24 --blocks 50 "$demo" "$work/d24.raw"
"$quibrender" --blocks 50 "$demo" "$work/d16.raw"
run --bits 24 --blocks 50 "$demo" "$work/d24.wav"
python3 - "$work/d24.raw" "$work/d16.raw" "$work/d24.wav" <<'PY' || fail "--bits 24 (see above)"
import array, struct, sys
raw, wav = open(sys.argv[1], 'rb').read(), open(sys.argv[3], 'rb').read()
pcm = array.array('h', open(sys.argv[2], 'rb').read())
if sys.byteorder != 'little':
    pcm.byteswap()
wide = [int.from_bytes(raw[i:i + 3], 'little', signed=True) for i in range(0, len(raw), 3)]
problems = []
if len(wide) != len(pcm) or max(abs(w - 256 * p) for w, p in zip(wide, pcm)) > 128:
    problems.append('24-bit samples are not the 16-bit ones to within 128/256')
if struct.unpack('<HHIIHH', wav[20:36]) != (1, 2, 44100, 44100 * 6, 6, 24) or wav[-len(raw):] != raw:
    problems.append('the WAV is no 24-bit PCM around the raw samples: %r' % (struct.unpack('<HHIIHH', wav[20:36]),))
for problem in problems:
    print('FAIL: ' + problem)
sys.exit(1 if problems else 0)
PY
if "$quibrender" --version | grep -q FLAC; then
    run --bits 24 --blocks 50 "$demo" "$work/d24.flac"
    if command -v flac >/dev/null; then
        flac -s -d --force-raw-format --endian=little --sign=signed -o "$work/flac24.raw" "$work/d24.flac" &&
            cmp -s "$work/flac24.raw" "$work/d24.raw" || fail "the 24-bit FLAC does not decode to the raw samples"
    fi
    expect_refusal "Ogg Vorbis has no bit depth" --bits 24 "$demo" "$work/x.ogg"
fi

# Refusals.
expect_refusal "several songs or a directory take -o DIR" "$golden"
expect_refusal "format wants wav, flac, ogg, opus, mp3 or raw" --format aiff "$golden" -o "$work/x"
expect_refusal "format goes with -o DIR" --format wav "$demo" "$work/x.wav"
expect_refusal "-j wants a whole number" -j 0 "$golden" -o "$work/x"
expect_refusal "json goes with --info" --json "$golden" -o "$work/x"
expect_refusal "trim cuts a once-through render" --trim --seconds 3 "$demo" "$work/x.wav"
expect_refusal "stems go to files" --stems "$demo" -
expect_refusal "bits wants 16 or 24" --bits 20 "$demo" "$work/x.wav"
expect_refusal "give one of them" --bits 24 --float "$demo" "$work/x.wav"
mkdir "$work/empty"
expect_refusal "'$work/empty': no songs (.xm, .mod)" "$work/empty" -o "$work/x"

# Interrupted: songs under way leave nothing, finished ones stay; exit 1.
"$quibrender" -j 2 --repeat 200 "$work/in" -o "$work/int" 2>"$work/err" &
pid=$!
sleep 1
kill -INT "$pid"
wait "$pid"
rc=$?
[ "$rc" = 1 ] && grep -q "quibrender: interrupted; " "$work/err" || fail "interrupted: exit $rc, $(cat "$work/err")"
leftovers=$(find "$work/int" -name '*.part*')
[ -z "$leftovers" ] || fail "an interrupted batch left temporary files: $leftovers"

if [ "$failures" != 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "quibrender batches: all checks passed"
