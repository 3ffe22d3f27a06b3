#!/usr/bin/env bash
# Runs a command with an audio device that plays in real time without a sound card: a private
# PulseAudio server with a null sink, which ALSA's default device reaches through
# libasound2-plugins (scripts/setup-debian.sh installs both). The server is started here and
# stopped when the command ends. While it runs, SORVANE_PACED_AUDIO=1 is set for the command;
# when it cannot start, the command still runs without it (tests that need sound then skip and
# say why).
#   scripts/with-audio.sh COMMAND [ARGS...]
set -uo pipefail

runtime=$(mktemp -d)
chmod 700 "$runtime"
cleanup() {
    [ -n "${server:-}" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT

# Clients reach this server only, by its socket (anonymous: the tests run with their own HOME,
# where no cookie is), and never start one of their own.
printf 'autospawn = no\n' > "$runtime/client.conf"
export PULSE_CLIENTCONFIG="$runtime/client.conf"
export PULSE_SERVER="unix:$runtime/pulse-socket"

if command -v pulseaudio >/dev/null && [ -e /usr/share/alsa/alsa.conf.d/pulse.conf -o -e /etc/alsa/conf.d/99-pulse.conf ]; then
    # -n: no default configuration (no sound card modules); as root it warns and runs.
    HOME="$runtime" XDG_RUNTIME_DIR="$runtime" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        --use-pid-file=no --disallow-module-loading \
        --load="module-null-sink sink_name=nullsink rate=48000" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$runtime/pulse-socket" \
        >"$runtime/pulseaudio.log" 2>&1 &
    server=$!
    for _ in $(seq 100); do
        [ -S "$runtime/pulse-socket" ] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
fi

if [ -S "$runtime/pulse-socket" ] && kill -0 "$server" 2>/dev/null; then
    export SORVANE_PACED_AUDIO=1
else
    echo "with-audio.sh: no paced audio device (pulseaudio and libasound2-plugins missing, or the server did not start):" >&2
    cat "$runtime/pulseaudio.log" >&2 2>/dev/null
    unset PULSE_SERVER
fi

"$@"
