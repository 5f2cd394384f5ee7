# Shared by the scripts in this folder: package installs and the build.
# shellcheck shell=bash disable=SC2034 # its variables are for the scripts
#
# Written for bash 3.2 too (macOS's): no mapfile, no associative arrays,
# and no "${array[@]}" of an array that may be empty.

set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# shellcheck source=progress.sh
source "$root/scripts/lib/progress.sh"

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
# The desktops that the end-to-end tests run the program in name their own
# packages, in their table (harness/desktops.cpp): scripts/test installs
# them once the tests are built (require_packages).
# "web" builds the program as a web page and shows it in the desktop
# browsers Chromium and Firefox, each on a private session bus, "npm"
# where node came without it (Fedora's names for these are untried too).
packages() {
    case "$packager:$1" in
    apt:build) echo g++ make cmake 'libglut-dev|freeglut3-dev' libglu1-mesa-dev ;;
    apt:clang) echo clang ;;
    apt:test-build) echo libgtest-dev libgif-dev libx11-dev libxtst-dev libxres-dev \
        libpng-dev ;;
    apt:display) echo libgl1-mesa-dri ;;
    apt:xserver) echo xvfb xauth libgl1-mesa-dri ;;
    apt:openbox) echo openbox ;;
    apt:lint) echo clang-format clang-tidy cppcheck shellcheck \
        g++-mingw-w64-x86-64 ;;
    apt:pictures) echo imagemagick ;;
    apt:web) echo emscripten chromium firefox-esr nodejs dbus-daemon ;;
    apt:npm) echo npm ;;
    apt:windows) echo g++-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine64 \
        libxcursor1 libxi6 libxrandr2 libxrender1 libxinerama1 \
        libxcomposite1 libxfixes3 libxxf86vm1 ;;
    dnf:build) echo gcc-c++ make cmake freeglut-devel mesa-libGLU-devel ;;
    dnf:clang) echo clang ;;
    dnf:test-build) echo gtest-devel giflib-devel libX11-devel libXtst-devel \
        libXres-devel libpng-devel ;;
    dnf:display) echo mesa-dri-drivers ;;
    dnf:xserver) echo xorg-x11-server-Xvfb xorg-x11-xauth mesa-dri-drivers ;;
    dnf:openbox) echo openbox ;;
    dnf:lint) echo clang-tools-extra cppcheck ShellCheck mingw64-gcc-c++ ;;
    dnf:pictures) echo ImageMagick ;;
    dnf:web) echo emscripten chromium firefox nodejs dbus-daemon ;;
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

# apt_sources: the machine's apt sources, one line per type, mirror and
# suite: "TYPE URI SUITE [OPTION...]", the options in the one-line form
# (signed-by=FILE, arch=...), from the deb822 files (*.sources) and the
# one-line ones (sources.list, *.list) alike, sources.list first.
apt_sources() {
    local file files=()
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && files+=("$file")
    done
    [ ${#files[@]} -gt 0 ] || return 0
    awk '
        # deb822: stanzas of "Field: value" lines, apart by blank lines.  A
        # Signed-By that holds the key itself, not a file name, is left out.
        function flush(    t, u, s, nt, nu, ns, type, uri, suite) {
            if (enabled != "no") {
                nt = split(types, type, " ")
                nu = split(uris, uri, " ")
                ns = split(suites, suite, " ")
                for (t = 1; t <= nt; t++)
                    for (u = 1; u <= nu; u++)
                        for (s = 1; s <= ns; s++)
                            print type[t], uri[u], suite[s] options
            }
            types = uris = suites = options = enabled = ""
        }
        function value() { sub(/^[^:]*:[ \t]*/, ""); return $0 }
        FNR == 1 { flush(); deb822 = FILENAME ~ /\.sources$/ }
        /^[ \t]*#/ { next }
        deb822 && /^[ \t]*$/ { flush(); next }
        deb822 && /^Types:/ { types = value() }
        deb822 && /^URIs:/ { uris = value() }
        deb822 && /^Suites:/ { suites = value() }
        deb822 && /^Enabled:/ { enabled = value() }
        deb822 && /^Signed-By:[ \t]*\// { options = options " signed-by=" $2 }
        deb822 && /^Architectures:/ { arch = value(); gsub(/ +/, ",", arch)
            options = options " arch=" arch }
        # One-line: TYPE [OPTIONS] URI SUITE COMPONENTS...
        !deb822 && ($1 == "deb" || $1 == "deb-src") {
            line = $0
            options = ""
            if (match(line, /\[[^]]*\]/)) {
                options = substr(line, RSTART + 1, RLENGTH - 2)
                line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
                gsub(/^[ \t]+|[ \t]+$/, "", options)
                gsub(/[ \t]+/, " ", options)
                options = " " options
            }
            split(line, word, " ")
            print word[1], word[2], word[3] options
            options = ""
        }
        END { flush() }
    ' "${files[@]}"
}

# refuse ARGUMENT: ends the calling script, naming the option (or argument)
# it does not take.
refuse() {
    local script="scripts/${0##*/}" kind=argument
    case "$1" in
    -*) kind=option ;;
    esac
    echo "$script: unknown $kind $1 ($script --help lists what it takes)" >&2
    exit 2
}

# number TEXT LOW HIGH: true if TEXT is a whole number from LOW to HIGH.
number() {
    case "$1" in
    '' | *[!0-9]*) return 1 ;;
    esac
    [ ${#1} -le 9 ] && [ $((10#$1)) -ge "$2" ] && [ $((10#$1)) -le "$3" ]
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

# install_command LIST: the command that installs the packages of LIST
# (" a b c"), without asking.
install_command() {
    case "$packager" in
    apt) echo "DEBIAN_FRONTEND=noninteractive apt-get install -y" \
        "--no-install-recommends$1" ;;
    dnf) echo "dnf install -y --setopt=install_weak_deps=False$1" ;;
    esac
}

# require NEED...: installs what the needs (see packages) call for and is
# missing, saying what; without a package tool, leaves it to the build.
require() {
    local need items=""
    for need in "$@"; do
        items="$items $(packages "$need")"
    done
    # shellcheck disable=SC2086 # one word per item
    require_packages $items
}

# require_packages ITEM...: installs those of the packages (each "a" or
# "a|b", see packages) that are missing, as require does.
require_packages() {
    if [ "$packager" = none ]; then
        return 0
    fi
    local missing="" item package found
    for item in "$@"; do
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
    if [ -z "$missing" ]; then
        return 0
    fi

    # What runs as root, word for word what is printed without sudo.
    local update="" sudo="" list
    if [ "$packager" = apt ]; then
        update="apt-get update"
    fi
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            # shellcheck disable=SC2086 # one word per item
            list="$(names $missing)"
            echo "Missing packages:$list" >&2
            echo "There is no sudo here: as root, run" >&2
            echo "  ${update:+$update && }$(install_command "$list")" >&2
            echo "and then this command again." >&2
            exit 1
        fi
        sudo=sudo
        # Asks for the password now, before any line of progress.
        sudo -v
    fi

    if [ -n "$update" ]; then
        # shellcheck disable=SC2086 # one word per word
        doing "reading the package lists" $sudo $update
    fi
    # shellcheck disable=SC2086 # one word per item
    list="$(names $missing)"
    echo "Installing:$list"
    # The packages that makes, with what they need (apt's plan).
    local all="" count=0 started=$SECONDS
    if [ "$packager" = apt ]; then
        # shellcheck disable=SC2086 # one word per package
        all="$(apt-get install -s --no-install-recommends $list 2>/dev/null |
            awk '$1 == "Inst" { print $2 }')"
        count="$(echo "$all" | grep -c . || true)"
        echo "  $count packages with what they need: about" \
            "$((count / 8 + 10)) s near a mirror, longer on a slow network"
    fi
    # shellcheck disable=SC2046,SC2086 # one word per word
    doing installing $sudo env $(install_command "$list")
    if [ "$count" -gt 0 ]; then
        # shellcheck disable=SC2086 # one word per package
        figure "installed for $*: $count packages," \
            "$(dpkg-query -W -f='${Installed-Size}\n' $all 2>/dev/null |
                awk '{ s += $1 } END { printf "%d", s / 1024 }') MB," \
            "in $((SECONDS - started)) s"
    fi
}

# figure LINE...: records a measured figure in the file FIGURES names, if
# any (see docs/figures/), and prints it.
figure() {
    echo "$*"
    if [ -n "${FIGURES:-}" ]; then
        echo "$*" >>"$FIGURES"
    fi
}

# CMake arguments that build the tests, tools and benchmark, or fail.
with_tests=(-DBUILD_TESTING=ON -DREQUIRE_TESTS=ON)

# build [--target TARGET] DIR [CMAKE-ARGS...]: configures the project into
# DIR and builds it (only TARGET, if given), saying so; CMake's and the
# compiler's output only if something fails.
build() {
    local only=()
    if [ "$1" = --target ]; then
        only=(--target "$2")
        shift 2
    fi
    local dir="$1"
    shift
    # The first build of the tests and tools takes a while: say so.
    local first=""
    case "$([ -f "$dir/CMakeCache.txt" ] || echo new) $* " in
    new*" -DBUILD_TESTING=ON "*)
        first=" (the first time, with the tests and tools: about 25 s)"
        ;;
    esac
    echo "Building in ${dir#"$root"/}$first"
    local started=$SECONDS
    if ! doing configuring cmake -S "$root" -B "$dir" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" ||
        ! doing building cmake --build "$dir" ${only[@]+"${only[@]}"} \
            --parallel "$jobs"; then
        if [ "$packager" = none ]; then
            echo "No apt-get or dnf here to install what the build needs:" \
                "the table under Building by hand in docs/developing.md names the packages." >&2
        fi
        exit 1
    fi
    figure "built ${dir#"$root"/}${first:+ from nothing}:" \
        "$((SECONDS - started)) s on $jobs cores"
}

# usage: prints the comment at the top of the calling script, its help.
usage() {
    awk 'NR == 1 { next }
         /^# shellcheck/ || !/^#/ { exit }
         { sub(/^# ?/, ""); print }' "$0"
}

# Answers -h and --help, wherever they stand among the arguments, at once:
# before anything is installed or built.
for argument in "$@"; do
    case "$argument" in
    -h | --help)
        usage
        exit 0
        ;;
    esac
done
