# shellcheck shell=bash disable=SC2154 # root and jobs come from common.sh
# The Windows build, for scripts/test --windows: MinGW-w64 against freeglut
# built from the distribution's own freeglut source package, and a Wine
# prefix to run the result in.  Everything lives in one build folder; the
# machine's own apt configuration is read, never written.
#
# Needs common.sh sourced first.

# Prints one deb-src line for the distribution's main archive: the first
# "deb" entry of the machine's apt sources (apt_sources) whose suite is this
# release's code name (from /etc/os-release), with its mirror and options.
windows_source_line() {
    local codename
    # shellcheck source=/dev/null # the machine's own
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    if [ -z "$codename" ]; then
        echo "No VERSION_CODENAME in /etc/os-release" >&2
        return 1
    fi
    local line
    line="$(apt_sources | awk -v codename="$codename" '
        $1 == "deb" && $3 == codename && !found {
            options = ""
            for (i = 4; i <= NF; i++) options = options " " $i
            if (options != "") options = " [" substr(options, 2) "]"
            print "deb-src" options " " $2 " " codename " main"
            found = 1
        }')"
    if [ -z "$line" ]; then
        echo "No apt source for '$codename' in /etc/apt: cannot fetch freeglut's source" >&2
        return 1
    fi
    echo "$line"
}

# windows_apt_options DIR: sets apt_options to the options that give apt a
# configuration of its own under DIR/apt: its own source list, package
# lists and cache, so that the machine's apt state is left as it was.
windows_apt_options() {
    local apt="$1/apt"
    apt_options=(-o "Dir::Etc::SourceList=$apt/sources.list"
        -o "Dir::Etc::SourceParts=$apt/sources.list.d"
        -o "Dir::State::Lists=$apt/lists"
        -o "Dir::Cache=$apt/cache"
        -o "Dir::Cache::archives=$apt/cache/archives"
        -o "APT::Sandbox::User=$(id -un)"
        -o "Acquire::Languages=none")
}

# windows_apt DIR ARGS...: apt-get with that configuration.
windows_apt() {
    windows_apt_options "$1"
    shift
    apt-get -q "${apt_options[@]}" "$@"
}

# windows_fetch_freeglut DIR: downloads and unpacks freeglut's source package
# into DIR/freeglut/source (once).
windows_fetch_freeglut() {
    local dir="$1"
    local source="$dir/freeglut/source"
    if [ -f "$source/CMakeLists.txt" ]; then
        return 0
    fi
    local apt="$dir/apt"
    rm -rf "$apt" "$dir/freeglut"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" \
        "$apt/cache/archives/partial" "$dir/freeglut/download" "$source"
    windows_source_line >"$apt/sources.list"
    echo "Fetching freeglut's source package: $(cat "$apt/sources.list")"
    doing --log "$apt/update.log" "reading the source lists" \
        windows_apt "$dir" update
    # Only the upstream archive is needed, so only it is downloaded,
    # checked against the hash in the (signed) source index.
    local line uri file hash
    line="$(windows_apt "$dir" source --print-uris --only-source freeglut |
        grep "^'.*\.orig\.tar\." | head -n 1 || true)"
    if [ -z "$line" ]; then
        echo "No freeglut source package in $(cat "$apt/sources.list")" >&2
        return 1
    fi
    read -r uri file _ hash <<<"$line"
    uri="${uri//\'/}"
    local orig="$dir/freeglut/download/$file"
    windows_apt_options "$dir"
    doing --log "$apt/source.log" downloading /usr/lib/apt/apt-helper \
        "${apt_options[@]}" download-file "$uri" "$orig" "$hash"
    tar -xf "$orig" -C "$source" --strip-components=1
}

# windows_build_freeglut DIR: builds freeglut as a DLL with MinGW-w64 and
# installs it into DIR/freeglut/prefix (once), the way Windows package
# managers ship it: GL/glut.h included, demos left out.
windows_build_freeglut() {
    local dir="$1"
    local prefix="$dir/freeglut/prefix"
    if [ -f "$prefix/include/GL/glut.h" ]; then
        return 0
    fi
    windows_fetch_freeglut "$dir"
    echo "Building freeglut for Windows"
    doing --log "$dir/freeglut/configure.log" configuring \
        cmake -S "$dir/freeglut/source" -B "$dir/freeglut/build" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DFREEGLUT_BUILD_SHARED_LIBS=ON \
        -DFREEGLUT_BUILD_STATIC_LIBS=OFF \
        -DFREEGLUT_REPLACE_GLUT=ON \
        -DFREEGLUT_BUILD_DEMOS=OFF
    doing --log "$dir/freeglut/build.log" building \
        cmake --build "$dir/freeglut/build" --parallel "$jobs"
    doing --log "$dir/freeglut/install.log" installing \
        cmake --install "$dir/freeglut/build"
}

# windows_build_program DIR WERROR: cross-builds the program into
# DIR/program, warnings as errors if WERROR is ON; its .exe is
# DIR/program/transformations.exe.  With it, as the Windows build's part of
# the tests, the helper that reports the window's place as Windows sees it,
# DIR/program/tests/windows/window_report.exe.
windows_build_program() {
    local dir="$1" werror="$2"
    windows_build_freeglut "$dir"
    doing configuring cmake -S "$root" -B "$dir/program" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_FIND_ROOT_PATH="$dir/freeglut/prefix" \
        -DWARNINGS_AS_ERRORS="$werror" "${with_tests[@]}"
    doing building cmake --build "$dir/program" --parallel "$jobs"
}

# The environment every Wine command here runs in.
windows_wine_env() {
    local dir="$1"
    export WINEPREFIX="$dir/wine"
    export WINEARCH=win64
    export WINEDEBUG=-all
    # No Mono and no Gecko: the prefix would ask to download them.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # freeglut's DLL is found where it was installed.
    export WINEPATH="$dir/freeglut/prefix/bin"
}

# windows_make_prefix DIR: makes the Wine prefix DIR/wine (once) and waits
# until Wine has finished with it.
windows_make_prefix() {
    local dir="$1"
    windows_wine_env "$dir"
    if [ -f "$WINEPREFIX/system.reg" ]; then
        return 0
    fi
    echo "Making a Wine prefix"
    # Never on the user's display: the prefix needs none.  A prefix left
    # half made is no prefix: it is made anew next time.
    if ! DISPLAY="" doing --within 300 --log "$dir/wineboot.log" \
        "making the prefix" wineboot -i ||
        ! doing --within 300 --log "$dir/wineserver.log" \
            "waiting for Wine" wineserver -w; then
        windows_end_wine "$dir"
        rm -rf "$WINEPREFIX"
        return 1
    fi
}

# windows_end_wine DIR: ends the Wine prefix's server, as
# windows_end_server does, with its output in DIR/wineserver.log.
windows_end_wine() {
    local dir="$1"
    windows_wine_env "$dir"
    doing --within 70 --log "$dir/wineserver.log" "ending Wine" \
        windows_end_server || true
}

# windows_end_server: ends the Wine server of the prefix $WINEPREFIX, and so
# every Windows process still running in it, each step within 30 s; then,
# once it has ended, removes the server's folder.  Needs nothing else of
# the scripts: the Windows tests end the server with it too, after each
# test (bash -c '. scripts/lib/windows.sh && windows_end_server').
windows_end_server() {
    # -k fails when no server runs, which is no fault; taking long is.
    timeout 30 wineserver -k || true
    if timeout 30 wineserver -w; then
        windows_remove_server_folder
    fi
}

# windows_remove_server_folder: Debian's Wine keeps its server's folder
# under TMPDIR or /tmp, as wine-XXXXXX, named in the prefix's file
# "wineserver", and leaves it there; Wine makes it again when it next starts
# in the prefix.  (Debian 13's Wine 10 aborts when TMPDIR is set, so the
# folder cannot be moved into the prefix.)
windows_remove_server_folder() {
    local name
    name="$(cat "$WINEPREFIX/wineserver" 2>/dev/null)" || return 0
    case "$name" in
    wine-??????) rm -rf "${TMPDIR:-/tmp}/$name" ;;
    esac
}

# windows_test DIR WERROR [CMAKE-ARGS...] [-- CTEST-ARGS...]: cross-builds
# the program (warnings as errors if WERROR is ON), makes the Wine prefix,
# then builds the Windows tests for this machine with CMAKE-ARGS into
# DIR/tests and runs them, with CTEST-ARGS (a filter) if given.
windows_test() {
    local dir="$1" werror="$2"
    shift 2
    local cmake_args=() ctest_args=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        cmake_args+=("$1")
        shift
    done
    if [ $# -gt 0 ]; then
        shift
        ctest_args=("$@")
    fi
    windows_build_program "$dir" "$werror"
    windows_make_prefix "$dir"
    doing configuring cmake -S "$root" -B "$dir/tests" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo ${cmake_args[@]+"${cmake_args[@]}"} \
        -DWINDOWS_EXE="$dir/program/transformations.exe" \
        -DWINDOWS_REPORT="$dir/program/tests/windows/window_report.exe" \
        -DWINDOWS_WINEPREFIX="$WINEPREFIX" \
        -DWINDOWS_DLL_PATH="$WINEPATH"
    doing building cmake --build "$dir/tests" --target windows_test \
        --parallel "$jobs"
    local status=0
    (cd "$dir/tests" && ctest --output-on-failure -L windows --timeout 300 \
        --no-tests=error ${ctest_args[@]+"${ctest_args[@]}"}) || status=$?
    windows_end_wine "$dir"
    return $status
}
