# Shared by the scripts in this folder: package installs and the build.

set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Installs, with apt-get, those of the given Debian packages that are missing,
# and says which.  Uses sudo unless already root.
require_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
            grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    if ! command -v apt-get >/dev/null; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "This script installs them with apt-get (Debian, Ubuntu);" \
            "on other systems see the README's manual steps." >&2
        exit 1
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
}

# What building the program needs; and the tests, tools and benchmark too.
build_packages=(g++ make cmake freeglut3-dev libglu1-mesa-dev)
test_build_packages=("${build_packages[@]}" libgtest-dev libx11-dev
    libxtst-dev libpng-dev libgif-dev)
# What scripts/pictures needs besides: ImageMagick makes the GIFs.
picture_packages=(imagemagick)
# A private X server with Mesa's software renderer.
xserver_packages=(xvfb xauth libgl1-mesa-dri)
# The desktops that the end-to-end tests run the program in: openbox, Xfce's,
# KDE Plasma's (with its window decoration) and GNOME's window managers, the
# session bus the last three want, and a Wayland compositor with Xwayland.
desktop_packages=(openbox xfwm4 kwin-x11 kwin-style-breeze mutter dbus-daemon
    weston xwayland)

# CMake arguments that build the tests, tools and benchmark, or fail.
with_tests=(-DBUILD_TESTING=ON -DREQUIRE_TESTS=ON)

# build DIR [CMAKE-ARGS...]: configures and builds the project into DIR.
build() {
    local dir="$1"
    shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
