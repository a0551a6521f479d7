# Sourced by the sound tests: starts a private PulseAudio server with one null sink at the
# player's format (so samples pass through unchanged), its own runtime directory, home and
# socket under WORK, and routes ALSA's "default" to that sink. Sets server_pid.
# Usage: start_private_server WORK SINK
start_private_server() {
    local work=$1 sink=$2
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
        --load="module-null-sink sink_name=$sink format=s16le rate=44100 channels=2" \
        --load="module-native-protocol-unix socket=$work/run/native auth-anonymous=1" &
    server_pid=$!
}
