#!/usr/bin/env bash
# Start-up of the real executable, seen from outside: a missing or empty ".env" ends start-up
# with the error named and no window; a ".env" of comments only shows the window, titled
# "Quenmoor App", 360 × 640, which a window manager cannot resize.
set -euo pipefail
app=$1
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A copy of the app in a folder of its own, with the given ".env" (or none).
install_copy() { # name, env-text or "-" for none
    local dir=$work/$1
    mkdir -p "$dir/data" "$dir/home/config"
    cp "$app" "$dir/quenmoor-app"
    [ "$2" = "-" ] || printf '%s' "$2" >"$dir/data/.env"
    echo "$dir"
}

run_refused() { # name, env-text, expected error
    local dir code=0
    dir=$(install_copy "$1" "$2")
    HOME=$dir/home XDG_CONFIG_HOME=$dir/home/config QT_QPA_PLATFORM=offscreen \
        timeout 30 "$dir/quenmoor-app" >"$dir/out" 2>"$dir/err" || code=$?
    [ "$code" -ne 0 ] && [ "$code" -ne 124 ] || fail "$1: exit code $code, expected a refusal"
    grep -q "^Unhandled error: $3" "$dir/err" || fail "$1: stderr does not name $3: $(cat "$dir/err")"
    ! grep -q "Connected to backend" "$dir/out" || fail "$1: connected although start-up failed"
    echo "ok: $1 exits with $code and names $3"
}

run_refused "no .env" - ConfigFileMissingError
run_refused "empty .env" "" ConfigFileEmptyError

# The window, under a real X server with a window manager that honours size hints.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
openbox >/dev/null 2>&1 &
pids+=($!)
# The window manager is ready once it announces itself on the root window.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start"

dir=$(install_copy comments $'# only comments\n\n   # BACKEND_URL=http://x\n')
HOME=$dir/home XDG_CONFIG_HOME=$dir/home/config QT_QPA_PLATFORM=xcb \
    "$dir/quenmoor-app" >"$dir/out" 2>"$dir/err" &
pids+=($!)
win=$(timeout 60 xdotool search --sync --onlyvisible --name '^Quenmoor App$' | head -n1) ||
    fail "no window titled Quenmoor App appeared; app $(kill -0 "${pids[-1]}" 2>/dev/null && echo running || echo ended); stderr: $(cat "$dir/err"); windows: $(xwininfo -root -tree 2>&1 | grep -c '"')"
geometry() { xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'; }
[ "$(geometry)" = "360x640" ] || fail "window measures $(geometry), expected 360x640"
xdotool windowsize "$win" 520 760
sleep 1
[ "$(geometry)" = "360x640" ] || fail "window was resized to $(geometry)"
kill -0 "${pids[-1]}" || fail "the app ended: $(cat "$dir/err")"
echo "ok: comments-only .env shows a 360x640 window titled 'Quenmoor App' that keeps its size"
