#!/usr/bin/env bash
# Plays the notification through the real audio stack into a PulseAudio null sink of our own
# and records the sink's monitor: once at a stored volume of 1.0, once at 0.5. Sound must
# arrive whole, and the peak at 0.5 must be about half the peak at 1.0. No sound hardware is
# used.
# Usage: sound_check.sh <notification_player> <bundle folder>
set -euo pipefail
player=$1
bundle=$2

work=$(mktemp -d)
pulse_pid=
cleanup() {
    [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A PulseAudio server that knows only its null sink and its own socket, in its own folders.
# Without norewinds, the GStreamer stream's underruns make the sink rewind, and the monitor
# then hands most of the recording over as lost.
mkdir -p "$work/pulse-run" "$work/pulse-state" "$work/xdg-run" "$work/home/config"
cat >"$work/server.pa" <<PA
load-module module-null-sink sink_name=quenmoor_null rate=44100 channels=2 norewinds=1
load-module module-native-protocol-unix socket=$work/pulse.socket auth-anonymous=1
set-default-sink quenmoor_null
PA
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_RUNTIME_DIR=$work/xdg-run
export PULSE_RUNTIME_PATH=$work/pulse-run PULSE_STATE_PATH=$work/pulse-state
export PULSE_SERVER=unix:$work/pulse.socket
unset DISPLAY WAYLAND_DISPLAY
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --disable-shm=yes -n -F "$work/server.pa" >"$work/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start:"; cat "$work/pulse.log"; exit 1; }

record() { # wav file, command...
    local file=$1; shift
    parecord --latency-msec=20 --device=quenmoor_null.monitor --file-format=wav "$file" &
    local recorder=$!
    sleep 0.5
    "$@"
    sleep 0.5
    kill -INT "$recorder"
    wait "$recorder" || true
}
peak() {
    sox "$1" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }'
}
# Seconds from the first to the last sample above -60 dBFS; sox effects may follow the name.
audible() {
    local file=$1; shift
    sox "$file" -n "$@" silence 1 0.005 0.1% reverse silence 1 0.005 0.1% reverse stat 2>&1 |
        awk '/Length/ { print $3 }'
}

# A fresh server hands the first recording of its monitor back empty; spend it on a tone.
sox -n -r 44100 -c 2 "$work/tone.wav" synth 0.2 sine 440 vol 0.2
record "$work/throwaway.wav" paplay "$work/tone.wav"

mkdir -p "$XDG_CONFIG_HOME/quenmoor-app"
declare -A peaks
for volume in 1.0 0.5; do
    printf '{"quenapp.notificationVolume":%s}' "$volume" \
        >"$XDG_CONFIG_HOME/quenmoor-app/preferences.json"
    record "$work/at-$volume.wav" "$player" "$bundle" >"$work/player-$volume.log" 2>&1 || {
        echo "the player failed at volume $volume:"; cat "$work/player-$volume.log"; exit 1;
    }
    grep -q '^ended$' "$work/player-$volume.log" || {
        echo "the sound did not play to its end at volume $volume:"
        cat "$work/player-$volume.log"; exit 1;
    }
    peaks[$volume]=$(peak "$work/at-$volume.wav")
    heard=$(audible "$work/at-$volume.wav")
    expected=$(audible "$bundle/assets/sounds/notification.mp3" vol "$volume")
    echo "stored volume $volume: recorded peak ${peaks[$volume]}, audible for ${heard}s" \
        "(the file at that volume: ${expected}s)"
    awk -v heard="$heard" -v expected="$expected" 'BEGIN {
        if (heard < 0.9 * expected || heard > 1.1 * expected) {
            print "the recording does not hold the whole sound"; exit 1 } }'
done

awk -v full="${peaks[1.0]}" -v half="${peaks[0.5]}" 'BEGIN {
    if (full < 0.1) { print "no sound arrived at full volume"; exit 1 }
    ratio = half / full
    printf "peak ratio 0.5/1.0: %.3f\n", ratio
    if (ratio < 0.4 || ratio > 0.6) { print "the ratio is not about one half"; exit 1 }
}'
