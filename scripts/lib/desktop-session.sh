#!/usr/bin/env bash
# Runs a command as a client of a GNOME Shell session of its own, as from a
# terminal there: GNOME Shell on Wayland (headless, one virtual monitor,
# Xwayland for the X clients) on the session bus this script is given, and
# the command with a terminal's environment in that session: DISPLAY,
# XAUTHORITY (the key of its Xwayland), WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
# DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP.  scripts/ci-in-root --desktop
# runs it as the root's user:
#
#   dbus-run-session -- scripts/lib/desktop-session.sh COMMAND...
#
# Its status is the command's (or 1 if the session does not start).  GNOME
# Shell is ended after the command: SIGTERM, SIGKILL 10 s later.
set -euo pipefail

if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] ||
    [ $# -eq 0 ]; then
    echo "desktop-session: needs XDG_RUNTIME_DIR, a session bus and a" \
        "command" >&2
    exit 2
fi

log="$XDG_RUNTIME_DIR/gnome-shell.log"
gnome-shell --wayland --headless --virtual-monitor 1920x1080 >"$log" 2>&1 &
shell=$!
# stop_shell: ends GNOME Shell, and waits until it has ended (its state a
# zombie's, or gone).
stop_shell() {
    local i state
    kill -TERM "$shell" 2>/dev/null || return 0
    for ((i = 0; i < 100; i++)); do
        state="$(sed 's/.*) //; s/ .*//' "/proc/$shell/stat" 2>/dev/null || true)"
        if [ -z "$state" ] || [ "$state" = Z ]; then
            break
        fi
        sleep 0.1
    done
    kill -KILL "$shell" 2>/dev/null || true
    wait "$shell" 2>/dev/null || true
}
trap stop_shell EXIT

# announced TEXT-BEFORE TEXT-AFTER: what the log holds between the two on
# the first line that has them, if any.
announced() {
    sed -n "s/.*$1\([^ ,']*\)$2.*/\1/p" "$log" | head -n 1
}
# Up once it has said so, with its X display and Wayland socket named: a
# minute at most, on a busy machine.
# Its Xwayland's key is a file of its own in XDG_RUNTIME_DIR.
display="" wayland="" key="" up=false
for ((i = 0; i < 600; i++)); do
    display="$(announced 'Using public X11 display ' ',')"
    wayland="$(announced "Using Wayland display name '" "'")"
    key="$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name '.mutter-Xwaylandauth.*' |
        head -n 1)"
    if [ -n "$display" ] && [ -n "$wayland" ] && [ -n "$key" ] &&
        grep 'GNOME Shell started' "$log" >/dev/null; then
        up=true
        break
    fi
    if ! kill -0 "$shell" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if ! $up; then
    echo "desktop-session: GNOME Shell did not start (X display:" \
        "${display:-none}, Wayland: ${wayland:-none}); its log:" >&2
    cat "$log" >&2
    exit 1
fi
echo "desktop-session: GNOME Shell up, DISPLAY=$display" \
    "WAYLAND_DISPLAY=$wayland"

status=0
DISPLAY="$display" XAUTHORITY="$key" WAYLAND_DISPLAY="$wayland" XDG_SESSION_TYPE=wayland \
    XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome "$@" || status=$?
stop_shell
exit "$status"
