# shellcheck shell=bash
# Commands run with a bound, their output kept back and shown if they fail,
# saying while they run that they are still at work: sourced by common.sh.
# Written for bash 3.2 too (macOS's): no timeout(1), no wait -n.

# The line of LOG that says best how far its command has come: how many
# of apt's packages are downloaded, unpacked and set up, the build's last "[ NN%]", the last line that
# starts with "===" (a CI step), or debootstrap's last "I: " line.
progress_step() {
    awk '
        / newly installed/ { total = $3 }
        /^Get:[0-9]+ / { got++ }
        /^Unpacking / { unpacked++ }
        /^Setting up / { done++ }
        /^\[ *[0-9]+%\]/ { percent = $0; sub(/%\].*/, "%", percent); sub(/^\[ */, "", percent) }
        /^===/ { step = $0 }
        /^I: / { stage = substr($0, 4) }
        END {
            if (total > 0 && got + unpacked + done > 0)
                print total " packages: " got + 0 " downloaded, " \
                    unpacked + 0 " unpacked, " done + 0 " set up"
            else if (percent != "") print percent " built"
            else if (step != "") print "at \"" step "\""
            else if (stage != "") print stage
        }' "$1" 2>/dev/null || true
}

# doing [--within SECONDS] [--log FILE] [--tail LINES] WHAT COMMAND...
#
# Runs COMMAND (a program or a function of the script) with its output kept
# in a log, and returns its status.  While it runs, a line every 10 seconds
# says WHAT, the time so far and how far it has come (progress_step).  If
# it fails, the log is shown (its last LINES with --tail), and what failed.
# If it runs past SECONDS (default: an hour, longer than any step here
# takes on two cores), it is ended, with everything it started: SIGTERM,
# and SIGKILL 10 s later.  The log is a temporary file, or FILE, which is
# then kept.
#
# COMMAND runs in a process group of its own, so that the bound can end all
# of it; Ctrl+C (and SIGTERM, SIGHUP) sent to the script is passed on to it.
doing() {
    local within=3600 log="" tail=""
    while [ $# -gt 2 ]; do
        case "$1" in
        --within) within="$2" ;;
        --log) log="$2" ;;
        --tail) tail="$2" ;;
        *) break ;;
        esac
        shift 2
    done
    local what="$1"
    shift
    local temporary=false
    if [ -z "$log" ]; then
        log="$(mktemp)"
        temporary=true
    fi

    local command ticker status=0 signalled="" started=$SECONDS
    set -m
    "$@" >"$log" 2>&1 </dev/null &
    command=$!
    set +m
    # One helper in the background says how far the command has come and
    # ends it at the bound.  It ends when the command has been reaped.
    (
        ticks=0
        while sleep 0.5 && kill -0 "$command" 2>/dev/null; do
            ticks=$((ticks + 1))
            if [ $((ticks % 20)) -eq 0 ]; then
                step="$(progress_step "$log")"
                echo "  ... $what: $((ticks / 2)) s${step:+, $step}"
            fi
            if [ "$ticks" -eq $((within * 2)) ]; then
                kill -TERM -- -"$command" 2>/dev/null || true
            elif [ "$ticks" -eq $(((within + 10) * 2)) ]; then
                kill -KILL -- -"$command" 2>/dev/null || true
            fi
        done
    ) &
    ticker=$!
    trap 'signalled=INT; kill -INT -- -"$command" 2>/dev/null' INT
    trap 'signalled=TERM; kill -TERM -- -"$command" 2>/dev/null' TERM
    trap 'signalled=HUP; kill -HUP -- -"$command" 2>/dev/null' HUP
    # A signal's trap interrupts the wait: wait again until it has ended.
    while :; do
        status=0
        wait "$command" || status=$?
        kill -0 "$command" 2>/dev/null || break
    done
    trap - INT TERM HUP
    kill "$ticker" 2>/dev/null || true
    wait "$ticker" 2>/dev/null || true

    if [ -n "$signalled" ]; then
        if $temporary; then
            rm -f "$log"
        fi
        case "$signalled" in
        HUP) exit 129 ;;
        INT) exit 130 ;;
        *) exit 143 ;;
        esac
    fi
    if [ "$status" -ne 0 ]; then
        if [ -n "$tail" ]; then
            tail -n "$tail" "$log" >&2
        else
            cat "$log" >&2
        fi
        if [ $((SECONDS - started)) -ge "$within" ]; then
            echo "Not done in $within s, so ended: $*" >&2
        else
            echo "Failed (status $status): $*" >&2
        fi
    fi
    if $temporary; then
        rm -f "$log"
    fi
    return "$status"
}
