# Sourced by the sound tests: starts a private PulseAudio server with one null sink at the
# player's format (so samples pass through unchanged), its own runtime directory, home and
# socket under WORK, and routes ALSA's "default" to that sink. Sets server_pid. RATE
# (44100 unless given) is the sink's: the player's rate, so nothing is resampled.
# Usage: start_private_server WORK SINK [RATE]
start_private_server() {
    local work=$1 sink=$2 rate=${3:-44100}
    mkdir -p "$work/run" "$work/home"
    chmod 700 "$work/run"
    export XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
    export PULSE_SERVER="unix:$work/run/native"
    unset DISPLAY DBUS_SESSION_BUS_ADDRESS PULSE_SINK PULSE_SOURCE
    cat >"$HOME/.asoundrc" <<ASOUND
pcm.!default { type pulse; server "$PULSE_SERVER"; device "$sink" }
ctl.!default { type pulse; server "$PULSE_SERVER" }
ASOUND
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
        --high-priority=yes --realtime=yes --log-time=1 --log-level=info \
        --log-target=file:"$work/server.log" \
        --load="module-null-sink sink_name=$sink format=s16le rate=$rate channels=2" \
        --load="module-native-protocol-unix socket=$work/run/native auth-anonymous=1" &
    server_pid=$!
}

# Ends the server start_private_server started (by its id): politely, then for good.
stop_private_server() {
    [ -n "${server_pid:-}" ] || return 0
    kill "$server_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server_pid" 2>/dev/null
}

# Waits up to 10 s for the server to answer; false when it did not (its log is shown).
wait_private_server() {
    local work=$1
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && return 0
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "--- server log:" >&2
    [ -f "$work/server.log" ] && tail -n 20 "$work/server.log" >&2
    return 1
}

# The scripts' exit: ends the recorder (WORK/recorder.pid) and the server, then removes WORK.
private_server_cleanup() {
    local work=$1
    [ -f "$work/recorder.pid" ] && kill "$(cat "$work/recorder.pid")" 2>/dev/null
    stop_private_server
    wait 2>/dev/null
    rm -rf "$work"
}
