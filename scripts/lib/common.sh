# Shared by the scripts in this folder: package installs and the build.
# shellcheck shell=bash disable=SC2034 # its variables are for the scripts
#
# Written for bash 3.2 too (macOS's): no mapfile, no associative arrays,
# and no "${array[@]}" of an array that may be empty.

set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# The scripts' build trees, one per purpose, apart from the README's hand
# build in build/ so that the two never meet.
trees="$root/build-scripts"

# Cores to build and test with: those this process may run on (nproc, which
# heeds taskset and CPU limits; macOS has none), else those online.
jobs="$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)"

# The package tool: apt (Debian, Ubuntu), dnf (Fedora) or none, in which
# case the scripts build with what is installed and CMake names what is not.
if command -v apt-get >/dev/null && command -v dpkg-query >/dev/null &&
    command -v apt-cache >/dev/null; then
    packager=apt
elif command -v dnf >/dev/null && command -v rpm >/dev/null; then
    packager=dnf
else
    packager=none
fi

# The packages of each need, by package tool.  "a|b" takes a or b, whichever
# the release has: Debian 12 and 13 have libglut-dev (freeglut3-dev only
# as a transitional name), Ubuntu 22.04 only freeglut3-dev.
# "desktops" are the window managers the end-to-end tests run the program
# under besides openbox (Xfce's, KDE Plasma's with its window decoration,
# GNOME's), the session bus they use, and weston with Xwayland; Fedora's
# names for them are untried.  "web" builds the program as a web page and
# shows it in a headless browser, "npm" where node came without it (Fedora's
# names for these are untried too).
packages() {
    case "$packager:$1" in
    apt:build) echo g++ make cmake 'libglut-dev|freeglut3-dev' libglu1-mesa-dev ;;
    apt:clang) echo clang ;;
    apt:test-build) echo libgtest-dev libgif-dev libx11-dev libxtst-dev libpng-dev ;;
    apt:display) echo libgl1-mesa-dri ;;
    apt:xserver) echo xvfb xauth libgl1-mesa-dri ;;
    apt:openbox) echo openbox ;;
    apt:desktops) echo xfwm4 kwin-x11 kwin-style-breeze mutter dbus-daemon \
        weston xwayland ;;
    apt:lint) echo clang-format clang-tidy cppcheck shellcheck ;;
    apt:pictures) echo imagemagick ;;
    apt:web) echo emscripten chromium nodejs ;;
    apt:npm) echo npm ;;
    apt:windows) echo g++-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine64 \
        libxcursor1 libxi6 libxrandr2 libxrender1 libxinerama1 \
        libxcomposite1 libxfixes3 libxxf86vm1 ;;
    dnf:build) echo gcc-c++ make cmake freeglut-devel mesa-libGLU-devel ;;
    dnf:clang) echo clang ;;
    dnf:test-build) echo gtest-devel giflib-devel libX11-devel libXtst-devel libpng-devel ;;
    dnf:display) echo mesa-dri-drivers ;;
    dnf:xserver) echo xorg-x11-server-Xvfb xorg-x11-xauth mesa-dri-drivers ;;
    dnf:openbox) echo openbox ;;
    dnf:desktops) echo xfwm4 kwin-x11 plasma-breeze mutter dbus-daemon weston \
        xorg-x11-server-Xwayland ;;
    dnf:lint) echo clang-tools-extra cppcheck ShellCheck ;;
    dnf:pictures) echo ImageMagick ;;
    dnf:web) echo emscripten chromium nodejs ;;
    dnf:npm) echo nodejs-npm ;;
    esac
}

# installed PACKAGE: true if the package is installed.  (No grep -q after a
# pipe here: it stops reading at the first match, and under pipefail the
# writer's broken pipe would then fail the test.)
installed() {
    case "$packager" in
    apt)
        dpkg-query -W -f='${Status}' "$1" 2>/dev/null |
            grep 'install ok installed' >/dev/null
        ;;
    dnf) rpm -q --quiet "$1" 2>/dev/null ;;
    esac
}

# available PACKAGE: true if apt can install the package on this release.
available() {
    apt-cache policy "$1" 2>/dev/null | grep 'Candidate: [^(]' >/dev/null
}

# A command's output, kept back and shown in full only if it fails.
quietly() {
    local log status=0
    log="$(mktemp)"
    "$@" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$log" >&2
    fi
    rm -f "$log"
    return "$status"
}

# pick ITEM: of "a|b", the first that apt can install here (else the last).
pick() {
    local package last=""
    for package in ${1//|/ }; do
        if [ "$packager" = apt ] && available "$package"; then
            echo "$package"
            return 0
        fi
        last="$package"
    done
    echo "$last"
}

# names ITEM...: the package names to install for these items.
names() {
    local item
    for item in "$@"; do
        printf ' %s' "$(pick "$item")"
    done
}

# require NEED...: installs what the needs (see packages) call for and is
# missing, saying what; without a package tool, leaves it to the build.
require() {
    if [ "$packager" = none ]; then
        return 0
    fi
    local missing="" need item package found
    for need in "$@"; do
        for item in $(packages "$need"); do
            found=false
            for package in ${item//|/ }; do
                if installed "$package"; then
                    found=true
                    break
                fi
            done
            if ! $found; then
                missing="$missing $item"
            fi
        done
    done
    if [ -z "$missing" ]; then
        return 0
    fi

    local tool="apt-get" options="--no-install-recommends" sudo="" list
    if [ "$packager" = dnf ]; then
        tool=dnf
        options="--setopt=install_weak_deps=False"
    fi
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            # shellcheck disable=SC2086 # one word per item
            list="$(names $missing)"
            echo "Missing packages:$list" >&2
            echo "There is no sudo here: as root, run" >&2
            echo "  $tool install$list" >&2
            echo "and then this command again." >&2
            exit 1
        fi
        sudo=sudo
    fi

    if [ "$packager" = apt ]; then
        quietly $sudo apt-get update
    fi
    # shellcheck disable=SC2086 # one word per item
    list="$(names $missing)"
    echo "Installing:$list"
    # shellcheck disable=SC2086 # one word per package
    quietly $sudo env DEBIAN_FRONTEND=noninteractive \
        "$tool" install -y "$options" $list
}

# CMake arguments that build the tests, tools and benchmark, or fail.
with_tests=(-DBUILD_TESTING=ON -DREQUIRE_TESTS=ON)

# build DIR [CMAKE-ARGS...]: configures and builds the project into DIR,
# saying so; CMake's and the compiler's output only if something fails.
build() {
    local dir="$1"
    shift
    echo "Building in ${dir#"$root"/}"
    if ! quietly cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "$@" ||
        ! quietly cmake --build "$dir" --parallel "$jobs"; then
        if [ "$packager" = none ]; then
            echo "No apt-get or dnf here to install what the build needs:" \
                "the README's table (Building by hand) names the packages." >&2
        fi
        exit 1
    fi
}

# usage: prints the comment at the top of the calling script, its help.
usage() {
    awk 'NR == 1 { next }
         /^# shellcheck/ || !/^#/ { exit }
         { sub(/^# ?/, ""); print }' "$0"
}

# Answers -h and --help at once, before anything is installed or built.
case "${1:-}" in
-h | --help)
    usage
    exit 0
    ;;
esac
