# Sourced by the sound tests in place of private_pulse_server.sh, with the same calls:
# PipeWire, its session manager WirePlumber and its PulseAudio server pipewire-pulse, as a
# Debian 12 desktop runs them, on a runtime directory, home, configuration and session bus
# (WirePlumber needs one) of their own under WORK, with one null sink. The graph's clock runs at RATE (44100 unless given), the
# player's rate, so nothing is resampled. ALSA's "default" reaches the sink through the
# PulseAudio plugin and pipewire-pulse.
# Usage: start_private_server WORK SINK [RATE]
start_private_server() {
    local work=$1 sink=$2 rate=${3:-44100}
    mkdir -p "$work/run" "$work/home" "$work/config/pipewire/pipewire.conf.d"
    chmod 700 "$work/run"
    export XDG_RUNTIME_DIR="$work/run" HOME="$work/home" XDG_CONFIG_HOME="$work/config"
    export PULSE_SERVER="unix:$work/run/pulse/native"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/bus"
    unset DISPLAY PULSE_SINK PULSE_SOURCE PIPEWIRE_REMOTE
    private_sink=$sink private_rate=$rate
    cat >"$work/config/pipewire/pipewire.conf.d/clock.conf" <<CONF
context.properties = { default.clock.rate = $rate default.clock.allowed-rates = [ $rate ] }
CONF
    # WirePlumber's Bluetooth monitor asks logind which seat is active, and a logind module
    # that finds no /run/systemd/seats (a machine without logind: a container, a bare root)
    # fails WirePlumber's start: it exits, and no stream is ever linked to a sink. Without
    # logind there is no seat to share Bluetooth with; the monitor runs without asking.
    if [ ! -d /run/systemd/seats ]; then
        mkdir -p "$work/config/wireplumber/bluetooth.lua.d"
        echo 'bluez_monitor.properties["with-logind"] = false' \
            >"$work/config/wireplumber/bluetooth.lua.d/60-no-logind.lua"
    fi
    cat >"$HOME/.asoundrc" <<ASOUND
pcm.!default { type pulse; server "$PULSE_SERVER"; device "$sink" }
ctl.!default { type pulse; server "$PULSE_SERVER" }
ASOUND
    : >"$work/server.log"
    server_pids=()
    dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >>"$work/server.log" 2>&1 &
    server_pids+=("$!")
    for _ in $(seq 50); do [ -S "$work/run/bus" ] && break; sleep 0.1; done
    pipewire >>"$work/server.log" 2>&1 &
    server_pids+=("$!")
    for _ in $(seq 50); do [ -S "$work/run/pipewire-0" ] && break; sleep 0.1; done
    wireplumber >>"$work/server.log" 2>&1 &
    server_pids+=("$!")
    pipewire-pulse >>"$work/server.log" 2>&1 &
    server_pids+=("$!")
    server_pid=${server_pids[1]}
}

# Waits up to 10 s for pipewire-pulse to add the null sink at the player's format (the
# player and the recorder name it) and for WirePlumber to take it up as the default sink:
# without a session manager nothing links the player's stream to the sink, and ALSA's
# pulse plugin gives up on it with an I/O error. False when either did not happen (the
# servers' log is shown).
wait_private_server() {
    local work=$1 loaded=0
    # pipewire-pulse answers before it can make sinks; the load is tried until it can.
    for _ in $(seq 100); do
        if [ "$loaded" = 0 ] && pactl load-module module-null-sink sink_name="$private_sink" format=s16le \
            rate="$private_rate" channels=2 channel_map=front-left,front-right >/dev/null 2>&1; then
            loaded=1
        fi
        [ "$loaded" = 1 ] && [ "$(pactl get-default-sink 2>/dev/null)" = "$private_sink" ] && return 0
        sleep 0.1
    done
    if [ "$loaded" = 1 ]; then
        kill -0 "${server_pids[2]}" 2>/dev/null && echo "WirePlumber did not take up the sink" >&2 ||
            echo "WirePlumber has exited" >&2
    fi
    echo "--- server log:" >&2
    tail -n 20 "$work/server.log" >&2
    return 1
}

# Ends the servers start_private_server started (by their ids), the bus last: politely,
# then for good.
stop_private_server() {
    local pid
    for pid in "${server_pids[@]:1}" "${server_pids[0]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${server_pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
}

# The scripts' exit: ends the recorder (WORK/recorder.pid) and the servers, then removes WORK.
private_server_cleanup() {
    local work=$1
    [ -f "$work/recorder.pid" ] && kill "$(cat "$work/recorder.pid")" 2>/dev/null
    stop_private_server
    wait 2>/dev/null
    rm -rf "$work"
}
