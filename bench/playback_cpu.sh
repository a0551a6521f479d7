#!/usr/bin/env bash
# quibplay's CPU share while it plays: the song through ALSA into a private PulseAudio null
# sink for SECONDS (after 2 s of start-up), on a pseudo-terminal as a person would run it;
# the share of one core the process took (user + system, all its threads), and each
# thread's CPU time. RUNS runs (default 3).
# Usage: bench/playback_cpu.sh QUIBPLAY SONG.xm [SECONDS]
set -uo pipefail
quibplay=$1
song=$2
seconds=${3:-30}
. "$(dirname "$0")/../tests/e2e/private_pulse_server.sh"
work=$(mktemp -d)
server_pid=""
trap 'private_server_cleanup "$work"' EXIT
start_private_server "$work" cpu
wait_private_server "$work" || { echo "the PulseAudio server did not start" >&2; exit 1; }
for run in $(seq "${RUNS:-3}"); do
    python3 - "$quibplay" "$song" "$seconds" "$run" <<'PY'
import os, pty, select, sys, time
player, song, seconds, run = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
pid, fd = pty.fork()
if pid == 0:
    os.execv(player, [player, song])
tick = os.sysconf('SC_CLK_TCK')

def cpu(path):
    fields = open(path).read().split(')')[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

start = time.time()
begin = None
while time.time() - start < seconds + 2:
    if select.select([fd], [], [], 0.05)[0]:
        try:
            os.read(fd, 65536)
        except OSError:
            sys.exit('quibplay ended early')
    if begin is None and time.time() - start >= 2:
        begin = (cpu('/proc/%d/stat' % pid), time.time())
end = (cpu('/proc/%d/stat' % pid), time.time())
threads = []
for task in sorted(os.listdir('/proc/%d/task' % pid), key=int):
    name = open('/proc/%d/task/%s/comm' % (pid, task)).read().strip()
    threads.append('%s %.2f s' % (name, cpu('/proc/%d/task/%s/stat' % (pid, task))))
os.write(fd, b'\x1b')
os.waitpid(pid, 0)
print('run %s: %.2f %% of a core over %.0f s (threads: %s)'
      % (run, 100 * (end[0] - begin[0]) / (end[1] - begin[1]), end[1] - begin[1], ', '.join(threads)))
PY
done
