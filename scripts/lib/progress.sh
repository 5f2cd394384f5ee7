# shellcheck shell=bash
# Long commands that say they are still at work: sourced by common.sh and
# by scripts/ci-in-root.  Written for bash 3.2 too (macOS's).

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

# busy LOG WHAT COMMAND...: runs COMMAND with its output in LOG and, while
# it runs, prints a line every 10 seconds: WHAT, the time so far and how
# far the command has come (progress_step).  Returns the command's status.
# The command runs in the foreground, so that Ctrl+C reaches it; the line
# comes from a helper in the background that ends with the command, or
# with this script.
busy() {
    local log="$1" what="$2"
    shift 2
    local ticker status=0
    (
        ticks=0
        while sleep 0.5 && kill -0 $$ 2>/dev/null; do
            ticks=$((ticks + 1))
            if [ $((ticks % 20)) -eq 0 ]; then
                step="$(progress_step "$log")"
                echo "  ... $what: $((ticks / 2)) s${step:+, $step}"
            fi
        done
    ) &
    ticker=$!
    "$@" >"$log" 2>&1 || status=$?
    kill "$ticker" 2>/dev/null || true
    wait "$ticker" 2>/dev/null || true
    return "$status"
}
