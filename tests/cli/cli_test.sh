#!/usr/bin/env bash
# quibplay's console entry: banner and usage without a file (exit 0), --help/-h/--version,
# refused songs ("Error loading song", the reason on standard error, exit 1), no sound
# output (the device layer's words, exit 1, no header), the quit keys, Space's pause on a
# terminal, --once, and playlists (files and directories, skipped files, --shuffle). BACKEND (alsa, the default, or none) is the library's device: a
# build without one refuses every play in its own words, so the keys and --once, which
# need a device, are not tried there.
# Usage: cli_test.sh QUIBPLAY WRITE_REFUSED_SONGS SONG.xm [BACKEND]
set -u
player=$(realpath "$1")
write_refused_songs="$2"
song=$(realpath "$3")
backend=${4:-alsa}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

line=$(printf -- '-%.0s' $(seq 61))
printf '%s\nTRAKLET example XM player.\n' "$line" >"$work/banner_head"
printf '%s\nSyntax: quibplay infile.xm\n\n' "$line" >"$work/banner_tail"

# Without a file: five strings (the last ends in an empty line), the third our own
# notice; the others are checked byte for byte.
"$player" >"$work/usage" 2>&1 </dev/null
code=$?
[ "$code" -eq 0 ] || fail "usage: exit code $code"
[ "$(wc -l <"$work/usage")" -eq 6 ] || fail "usage: not six lines"
head -n 2 "$work/usage" | cmp -s - "$work/banner_head" || fail "usage: banner head"
tail -n 3 "$work/usage" | cmp -s - "$work/banner_tail" || fail "usage: banner tail"
sed -n 3p "$work/usage" | grep -q . || fail "usage: empty notice"

for option in --help -h; do
    "$player" "$option" >"$work/out" 2>"$work/err" </dev/null
    code=$?
    [ "$code" -eq 0 ] && [ ! -s "$work/err" ] || fail "$option: exit code $code, $(cat "$work/err")"
    head -n 2 "$work/out" | cmp -s - "$work/banner_head" || fail "$option: no banner"
    grep -q "Escape, q or Q" "$work/out" || fail "$option: the quit keys are not named"
    for word in --once --loop --shuffle --repeat-song --rate "n and p"; do
        grep -q -- "$word" "$work/out" || fail "$option: '$word' is not named"
    done
done
"$player" --version >"$work/out" 2>&1 </dev/null
code=$?
[ "$code" -eq 0 ] && grep -Eqx 'quibplay [0-9]+\.[0-9]+\.[0-9]+' "$work/out" || fail "--version: exit $code, '$(cat "$work/out")'"

# Refused songs: "Error loading song" on standard output, then one line naming the file
# and the reason on standard error, exit code 1.
"$write_refused_songs" "$work" || fail "could not write the refused songs"
: >"$work/empty.xm"
printf 'extended Module: and more bytes beyond the signature' >"$work/lowercase.xm"
printf 'Extended Module:' >"$work/short.xm"
printf 'not a song, though long enough' >"$work/--help"
printf 'Error loading song\n' >"$work/load_error"
refused() {  # name, expected standard error line, arguments...
    local name="$1" expected="$2"
    shift 2
    "$player" "$@" >"$work/out" 2>"$work/err" </dev/null
    local code=$?
    [ "$code" -eq 1 ] || fail "$name: exit code $code, not 1"
    cmp -s "$work/load_error" "$work/out" || fail "$name: standard output '$(cat "$work/out")'"
    [ "$(cat "$work/err")" = "$expected" ] || fail "$name: standard error '$(cat "$work/err")', expected '$expected'"
}
refused "missing file" "quibplay: cannot load '$work/none.xm': No such file or directory" "$work/none.xm"
mkdir "$work/no-songs"
refused_list() {  # name, expected standard error, arguments...: exit 1, nothing on standard output
    local name="$1" expected="$2"
    shift 2
    "$player" "$@" >"$work/out" 2>"$work/err" </dev/null
    local code=$?
    [ "$code" -eq 1 ] && [ ! -s "$work/out" ] && [ "$(cat "$work/err")" = "$expected" ] ||
        fail "$name: exit code $code, standard output '$(cat "$work/out")', standard error '$(cat "$work/err")'"
}
refused_list "a directory without songs" "quibplay: '$work/no-songs': no songs (.xm, .mod)" "$work/no-songs"
refused_list "two refused files" "quibplay: cannot load '$work/empty.xm': empty file
quibplay: cannot load '$work/none.xm': No such file or directory" "$work/empty.xm" "$work/none.xm"
refused "empty file" "quibplay: cannot load '$work/empty.xm': empty file" "$work/empty.xm"
refused "not an XM file" "quibplay: cannot load '$work/lowercase.xm': no XM signature" "$work/lowercase.xm"
refused "16 bytes" "quibplay: cannot load '$work/short.xm': file ends inside the XM signature (16 bytes)" "$work/short.xm"
refused "40 channels" "quibplay: cannot load '$work/forty_channels.xm': 40 channels (at most 32)" \
    "$work/forty_channels.xm"
refused "33 samples" "quibplay: cannot load '$work/33_samples.xm': instrument 3 declares 33 samples (at most 32)" \
    "$work/33_samples.xm"
# An option's name with a path in front is a song like any other.
cd "$work" || exit 1
refused "a song named --help" "quibplay: cannot load './--help': no XM signature" ./--help
cd - >/dev/null || exit 1

# --once without a song is refused.
"$player" --once >"$work/out" 2>"$work/err" </dev/null
code=$?
[ "$code" -eq 1 ] && grep -q "needs a song" "$work/err" || fail "--once without a song: exit code $code"
# --rate takes 8000..192000 only; each refusal: exit code 1 and the reason.
for args in "--rate 7999 $song" "--rate 192001 $song" "--rate 48k $song" "--once --rate" "--rate 48000" "--rate 48000 --once"; do
    "$player" $args >"$work/out" 2>"$work/err" </dev/null
    code=$?
    [ "$code" -eq 1 ] && grep -Eq "rate wants a whole number of frames per second from 8000 to 192000|needs a song" "$work/err" ||
        fail "quibplay $args: exit code $code, $(cat "$work/err")"
done

if [ "$backend" = none ]; then
    timeout 10 "$player" "$song" >"$work/out" 2>"$work/err" </dev/null
    code=$?
    [ "$code" -eq 1 ] || fail "no sound output: exit code $code, not 1"
    [ ! -s "$work/out" ] || fail "no sound output: standard output '$(cat "$work/out")'"
    expected="quibplay: no sound output: this build has no sound output (offline rendering only)"
    [ "$(cat "$work/err")" = "$expected" ] || fail "no sound output: standard error '$(cat "$work/err")'"
    [ "$failures" -eq 0 ] && echo "quibplay console entry (no sound output in this build): all checks passed"
    exit "$failures"
fi

# No sound output: ALSA's default names a card that does not exist. The reason in ALSA's
# words on standard error, exit code 1, nothing on standard output, and at once.
mkdir -p "$work/no-card" "$work/null-device"
printf 'pcm.!default { type hw; card 9; device 0 }\nctl.!default { type hw; card 9 }\n' >"$work/no-card/.asoundrc"
HOME="$work/no-card" timeout 10 "$player" "$song" >"$work/out" 2>"$work/err" </dev/null
code=$?
[ "$code" -eq 1 ] || fail "no sound output: exit code $code, not 1"
[ ! -s "$work/out" ] || fail "no sound output: standard output '$(cat "$work/out")'"
grep -Eqx "quibplay: no sound output: ALSA 'default': .+" "$work/err" ||
    fail "no sound output: standard error '$(cat "$work/err")'"

# The quit keys, on a terminal, through ALSA's null device: Escape, q and Q end playback
# (exit 0, the terminal's mode put back); Space, Enter, x and an arrow do not.
printf 'pcm.!default { type null }\nctl.!default { type hw; card 0 }\n' >"$work/null-device/.asoundrc"
if command -v python3 >/dev/null; then
    HOME="$work/null-device" python3 - "$player" "$song" <<'PY' || failures=$((failures + 1))
import os, re, select, subprocess, sys, termios, time
player, song = sys.argv[1], sys.argv[2]
problems = []

def read_until(master, what, seconds):
    seen, deadline = b'', time.time() + seconds
    while time.time() < deadline and what not in seen:
        if select.select([master], [], [], 0.1)[0]:
            try:
                seen += os.read(master, 65536)
            except OSError:
                break
    return seen

def drain(master):
    while select.select([master], [], [], 0)[0]:
        try:
            os.read(master, 65536)
        except OSError:
            return

# Sends the key and waits up to 10 s for the player to end; a player still running is killed.
def quit_with(p, master, key):
    os.write(master, key)
    end = time.time() + 10
    while p.poll() is None and time.time() < end:
        drain(master)
        time.sleep(0.05)
    if p.poll() is None:
        p.kill()
        return False
    return True

for key in (b'\x1b', b'q', b'Q'):
    master, slave = os.openpty()
    mode = termios.tcgetattr(slave)
    p = subprocess.Popen([player, song], stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    header = read_until(master, b'Playing song', 15)
    if b'Press Escape or q to quit\n' not in header.replace(b'\r\n', b'\n'):
        problems.append('%r: header %r' % (key, header[:200]))
    for other in (b' ', b'\r', b'x', b'\x1b[A'):
        os.write(master, other)
    end = time.time() + 0.6
    while time.time() < end:
        drain(master)
        time.sleep(0.05)
    if p.poll() is not None:
        problems.append('%r: ended by another key (status %s)' % (key, p.returncode))
    if not quit_with(p, master, key):
        problems.append('%r did not quit' % key)
    elif p.returncode != 0:
        problems.append('%r: exit code %d' % (key, p.returncode))
    if termios.tcgetattr(slave) != mode:
        problems.append('%r: the terminal mode was not put back' % key)
    p.wait()
    os.close(master)
    os.close(slave)
# Space pauses (the status shows PAUSE in place of the marker and its time stands still)
# and resumes; the song line names the song before the header.
master, slave = os.openpty()
p = subprocess.Popen([player, song], stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
header = read_until(master, b'Playing song', 15).replace(b'\r\n', b'\n')
if not re.search(rb'Song "[^"\n]*", \d+ channels, \d\d:\d\d\nPress Escape or q to quit\n', header):
    problems.append('no song line before the header: %r' % header[:300])
os.write(master, b' ')
paused = read_until(master, b'PAUSE', 5)
if b'PAUSE' not in paused:
    problems.append('Space did not pause')
time.sleep(0.5)
held = read_until(master, b'never', 0.5)
times = set(re.findall(rb'seconds +([0-9.]+) PAUSE', held))
if len(times) != 1:
    problems.append('the time moved while paused: %r' % sorted(times))
os.write(master, b' ')
time.sleep(0.5)
drain(master)
resumed = read_until(master, b'never', 0.5)
if b'PAUSE' in resumed or b'seconds' not in resumed:
    problems.append('Space did not resume: %r' % resumed[-200:])
if not quit_with(p, master, b'q'):
    problems.append('q did not quit after a pause')
p.wait()
os.close(master)
os.close(slave)
for problem in problems:
    print('FAIL quit keys: ' + problem)
sys.exit(1 if problems else 0)
PY
else
    echo "SKIP quit keys: python3 is missing"
fi

# --once ends by itself once the song's end has been heard (ALSA's null device takes the
# sound faster than real time), exit code 0.
HOME="$work/null-device" timeout 60 "$player" --once "$song" >"$work/out" 2>"$work/err" </dev/null
code=$?
[ "$code" -eq 0 ] || fail "--once: exit code $code, $(cat "$work/err"), $(tr "\r" "\n" <"$work/out" | tail -n 2)"

# A playlist: a directory walked for .xm files (any case) in sorted order, files named
# themselves in their place; each song's line shows its place and file name; a file that
# cannot be loaded is skipped with one line on standard error; with --once the list ends
# after the last song: exit 0, or 1 when a file was skipped.
mkdir -p "$work/list/sub"
cp "$song" "$work/list/b.xm"
cp "$song" "$work/list/sub/c.XM"
: >"$work/list/a.xm"
echo "no song" >"$work/list/notes.txt"
song_lines() { tr '\r' '\n' <"$work/out" | grep -E '^\[[0-9]+/[0-9]+\] ' | sed 's/  Song .*//'; }
HOME="$work/null-device" timeout 60 "$player" --once "$work/list" "$song" >"$work/out" 2>"$work/err" </dev/null
code=$?
[ "$code" -eq 1 ] && [ "$(cat "$work/err")" = "quibplay: cannot load '$work/list/a.xm': empty file" ] &&
    [ "$(song_lines | tr '\n' ' ')" = "[2/4] b.xm [3/4] c.XM [4/4] $(basename "$song") " ] ||
    fail "a playlist with a skipped file: exit code $code, $(cat "$work/err"), songs: $(song_lines | tr '\n' ' ')"
HOME="$work/null-device" timeout 60 "$player" --once --shuffle "$work/list/b.xm" "$work/list/sub" "$song" \
    >"$work/out" 2>"$work/err" </dev/null
code=$?
[ "$code" -eq 0 ] && [ ! -s "$work/err" ] && [ "$(song_lines | sed 's/^\[[0-9]\/3\] //' | sort | tr '\n' ' ')" = \
    "$(printf '%s\n' b.xm c.XM "$(basename "$song")" | sort | tr '\n' ' ')" ] ||
    fail "--shuffle: exit code $code, $(cat "$work/err"), songs: $(song_lines | tr '\n' ' ')"
[ "$failures" -eq 0 ] && echo "quibplay console entry: all checks passed"
exit "$failures"
