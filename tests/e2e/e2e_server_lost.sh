#!/usr/bin/env bash
# The sound server goes away in the middle of a song: quibplay must neither crash nor hang,
# must say so on standard error, and must still quit on Escape with the terminal put back.
# Usage: e2e_server_lost.sh QUIBPLAY SONG.xm
set -uo pipefail
quibplay=$1
song=$2

die() { echo "FAIL: $*" >&2; exit 1; }
for tool in pulseaudio pactl python3; do
    command -v "$tool" >/dev/null || die "'$tool' is missing (Debian: pulseaudio pulseaudio-utils python3)"
done

work=$(mktemp -d)
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then kill -9 "$server_pid" 2>/dev/null; fi
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A private server with a null sink; ALSA's "default" plays into it.
. "$(dirname "$0")/private_pulse_server.sh"
start_private_server "$work" lost
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || die "the PulseAudio server did not start"

# quibplay on a pseudo-terminal, its standard error to a file; once it has played for two
# seconds the server is killed, Escape follows three seconds later, and the terminal's
# modes are printed after quibplay has ended.
python3 - "$quibplay" "$song" "$server_pid" "$work/stderr.txt" <<'PY'
import os, pty, select, signal, sys, time
player, song, server, errors = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
pid, fd = pty.fork()
if pid == 0:
    os.execv('/bin/sh', ['sh', '-c', '"$0" "$1" 2>"$2"; echo "quibplay-status=$?"; stty -a', player, song, errors])
out = b''
killed_at = escape_at = None
deadline = time.time() + 60
while time.time() < deadline:
    time.sleep(0.05)
    if select.select([fd], [], [], 0)[0]:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        out += data
    now = time.time()
    if killed_at is None and b'Playing song' in out:
        killed_at = now + 2
    if killed_at is not None and escape_at is None and now >= killed_at:
        os.kill(server, signal.SIGKILL)
        escape_at = now + 3
        deadline = escape_at + 10
    if escape_at is not None and now >= escape_at:
        os.write(fd, b'\x1b')
        escape_at = float('inf')
else:
    os.kill(pid, signal.SIGKILL)
    print('FAIL: quibplay did not end after Escape', file=sys.stderr)
    sys.exit(1)
os.waitpid(pid, 0)
text = out.decode('latin-1')
stderr = open(errors, 'rb').read().decode('latin-1')
print('quibplay stderr: %r' % stderr.strip())
if killed_at is None:
    print('FAIL: quibplay did not start playing', file=sys.stderr); sys.exit(1)
if 'quibplay-status=0' not in text:
    print('FAIL: quibplay ended badly: %r' % text[-300:], file=sys.stderr); sys.exit(1)
if 'sound' not in stderr:
    print('FAIL: nothing on standard error about the lost sound', file=sys.stderr); sys.exit(1)
modes = text[text.index('quibplay-status=0'):]
if '-icanon' in modes or '-echo ' in modes:
    print('FAIL: the terminal was not put back: %r' % modes, file=sys.stderr); sys.exit(1)
PY
status=$?
[ "$status" = 0 ] || exit 1
echo "server lost: quibplay said so, quit on Escape and put the terminal back"
