# The web page's part of the scripts: Emscripten's build of the program, and
# the browser driver that its tests and the README's picture use.
# shellcheck shell=bash
# Sourced by the scripts after common.sh, whose root, trees and helpers
# (require, doing) it uses.

# web_require: installs Emscripten, Debian's chromium and firefox-esr, and
# node, and npm unless a node from elsewhere came with its own.
web_require() {
    require web
    if ! command -v npm >/dev/null; then
        require npm
    fi
}

# web_build DIR [SOURCE [TARGET]]: builds the web page (web/, or the
# Emscripten project in SOURCE; its TARGET, else its default targets) into
# DIR with Emscripten.
web_build() {
    local dir="$1" source="${2:-$root/web}" target=() what
    what="${source#"$root"/}"
    if [ -n "${3:-}" ]; then
        target=(--target "$3")
        what="$what's target $3"
    fi
    echo "Building $what with Emscripten in ${dir#"$root"/}"
    local env="$root/scripts/lib/emscripten-env.sh"
    if ! doing configuring "$env" emcmake cmake -S "$source" -B "$dir" ||
        ! doing building "$env" cmake --build "$dir" ${target[@]+"${target[@]}"}; then
        exit 1
    fi
}

# web_modules DIR: the browser driver's node packages, installed by npm ci
# from tests/web's lock file into DIR/node_modules, again only when the
# lock file has changed.  puppeteer-core drives Debian's chromium: nothing
# downloads a browser.
web_modules() {
    local dir="$1"
    if [ -d "$dir/node_modules" ] &&
        cmp -s "$root/tests/web/package-lock.json" "$dir/installed.json"; then
        return 0
    fi
    echo "Installing the browser driver in ${dir#"$root"/} (npm ci)"
    mkdir -p "$dir"
    rm -f "$dir/installed.json"
    cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" \
        "$root/tests/web/.npmrc" "$dir/"
    if ! (cd "$dir" && doing installing env PUPPETEER_SKIP_DOWNLOAD=1 \
        npm ci --ignore-scripts --no-audit --no-fund); then
        exit 1
    fi
    cp "$root/tests/web/package-lock.json" "$dir/installed.json"
}
