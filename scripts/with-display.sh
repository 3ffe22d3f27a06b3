#!/usr/bin/env bash
# Runs a command on an X display: the current one when DISPLAY is set, else a private virtual
# display (Xvfb) with a window manager started in it first. JUCE's windows ask for atoms that only
# a window manager creates (WM_STATE and the _NET_WM_* family); under a bare Xvfb the first window
# dies with a BadAtom error.
#   scripts/with-display.sh COMMAND [ARGS...]
set -euo pipefail

if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

for tool in xvfb-run openbox; do
    command -v "$tool" >/dev/null || { echo "with-display.sh: $tool is missing (scripts/setup-debian.sh installs it)" >&2; exit 1; }
done

exec xvfb-run -a -s "-screen 0 2400x1600x24 -nolisten tcp" bash -c '
    openbox >/dev/null 2>&1 & wm=$!
    # Wait until the window manager has announced itself on the root window (at most 30 s: a
    # loaded machine can take seconds to start it, and a window opened before it is there dies).
    for _ in $(seq 300); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
    set +e
    "$@"; rc=$?
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    exit $rc
' with-display "$@"
