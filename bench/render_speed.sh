#!/usr/bin/env bash
# Render speed side by side: quibrender against two other XM players from Debian (xmp,
# openmpt123), each a whole process rendering a song for LENGTH seconds (600) of 16-bit
# stereo at RATE Hz (44100) with linear interpolation, looping, raw to standard output into
# /dev/null. Median wall time of RUNS (5) runs taken in turn, and peak resident memory.
#
#   bash bench/render_speed.sh [SONG.xm ...]    (default: every song in ../shared/xm/songs)
#
# Environment: RUNS, LENGTH, RATE (given to each tool: quibrender --rate, xmp -f, openmpt123
# --samplerate), BUILD_DIR (Release build, default build/bench), TRAKLET_MIXER_PATH (avx512,
# avx2, sse2 or scalar: the mixer path quibrender runs; the CPU's best by default). Installs the
# peers with apt-get when missing. Wall times depend on what else the machine is doing.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-5}
LENGTH=${LENGTH:-600}
RATE=${RATE:-44100}
dir=${BUILD_DIR:-build/bench}

if ! command -v xmp >/dev/null || ! command -v openmpt123 >/dev/null || [ ! -x /usr/bin/time ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get install -y -q xmp openmpt123 time >/dev/null || {
        $sudo apt-get update -q >/dev/null
        $sudo apt-get install -y -q xmp openmpt123 time >/dev/null
    }
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTRAKLET_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target quibrender >/dev/null

if [ $# -eq 0 ]; then
    set -- ../shared/xm/songs/*.xm
fi
exec python3 - "$dir/apps/quibrender/quibrender" "$RUNS" "$LENGTH" "$RATE" "$@" <<'PY'
import os, statistics, subprocess, sys, tempfile, time

quib, runs, length, rate, songs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5:]
tools = {
    "quibrender": lambda song, s: [quib, "--rate", rate, "--seconds", str(s), song, "-"],
    "xmp": lambda song, s: ["xmp", "-q", "-l", "-i", "linear", "-f", rate, "-b", "16",
                            "-t", str(s), "-c", song],
    "openmpt123": lambda song, s: ["openmpt123", "--batch", "--quiet", "--no-details",
                                   "--samplerate", rate, "--channels", "2", "--no-float",
                                   "--filter", "2", "--repeat", "-1", "--end-time", str(s),
                                   "--stdout", song],
}

def run(command, out):
    """Wall seconds and peak resident KiB of one whole process. The peak comes from
    /usr/bin/time: a child started straight from this interpreter would report at least
    the interpreter's own peak."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.monotonic()
        code = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                               stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        wall = time.monotonic() - start
        lines = report.read().split()
    return wall, int(lines[-1]) if lines and lines[-1].isdigit() else 0, code

def channels(song):
    with open(song, "rb") as f:
        header = f.read(70)
    return header[68] | header[69] << 8 if len(header) >= 70 else 0

rows = []
for song in songs:
    name = os.path.basename(song)
    # A short render first: a tool that refuses the song or writes too little is left out.
    usable = {}
    for tool, command in tools.items():
        probe = subprocess.run(command(song, 2), stdin=subprocess.DEVNULL, capture_output=True)
        usable[tool] = probe.returncode == 0 and len(probe.stdout) >= 2 * int(rate) * 4 * 0.95
    times = {t: [] for t in tools}
    memory = {t: 0 for t in tools}
    with open(os.devnull, "wb") as null:
        for _ in range(runs):
            for tool, command in tools.items():
                if not usable[tool]:
                    continue
                wall, peak, code = run(command(song, length), null)
                if code != 0:
                    usable[tool] = False
                    continue
                times[tool].append(wall)
                memory[tool] = max(memory[tool], peak)
    med = {t: statistics.median(times[t]) if usable[t] and times[t] else None for t in tools}
    rows.append((name, channels(song), med, memory))
    print(f"{name}: " + ", ".join(f"{t} {med[t]:.2f} s" if med[t] else f"{t} -" for t in tools),
          file=sys.stderr, flush=True)

def cell(seconds):
    return f"{seconds:.3f} s ({length / seconds:.0f}x)" if seconds else "refused"

def ratio(a, b):
    return f"{a / b:.3f}" if a and b else "-"  # three places: a goal of 0.33 is judged on it

path = os.environ.get("TRAKLET_MIXER_PATH", "the CPU's best")
print(f"\n{length} s rendered per song at {rate} Hz, mixer path {path}, median of {runs} runs; "
      "(Nx) is times real time; "
      "ratio = quibrender's time / the peer's; memory is peak resident MiB.\n")
print("| song | ch | quibrender | xmp | openmpt123 | /xmp | /openmpt123 | memory quib / xmp / mpt |")
print("|---|---:|---:|---:|---:|---:|---:|---:|")
for name, ch, med, memory in rows:
    q, x, m = med["quibrender"], med["xmp"], med["openmpt123"]
    mem = " / ".join(f"{memory[t] / 1024:.1f}" if med[t] else "-" for t in tools)
    print(f"| {name} | {ch} | {cell(q)} | {cell(x)} | {cell(m)} | {ratio(q, x)} | {ratio(q, m)} | {mem} |")
PY
