# shellcheck shell=bash disable=SC2154 # root and jobs come from common.sh
# The Windows build, for scripts/test --windows: MinGW-w64 against freeglut
# built from the distribution's own freeglut source package, and a Wine
# prefix to run the result in.  Everything lives in one build folder; the
# machine's own apt configuration is read, never written.
#
# Needs common.sh sourced first.

# Prints one deb-src line for the distribution's main archive: the first
# "deb" entry of the machine's apt sources whose suite is this release's
# code name (from /etc/os-release), with its mirror and keyring.
windows_source_line() {
    local codename
    # shellcheck source=/dev/null # the machine's own
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    if [ -z "$codename" ]; then
        echo "No VERSION_CODENAME in /etc/os-release" >&2
        return 1
    fi
    local files=()
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && files+=("$file")
    done
    local line=""
    if [ ${#files[@]} -gt 0 ]; then
        # deb822: stanzas of "Field: value" lines, apart by blank lines.
        line="$(awk -v codename="$codename" '
            function flush() {
                if (!found && types ~ /(^| )deb( |$)/ &&
                    (" " suites " ") ~ (" " codename " ") && uri != "") {
                    key = (keyring ~ /^\//) ? " [signed-by=" keyring "]" : ""
                    print "deb-src" key " " uri " " codename " main"
                    found = 1
                }
                types = suites = uri = keyring = ""
            }
            /^[ \t]*$/ { flush(); next }
            /^#/ { next }
            /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
            /^URIs:/ { uri = $2 }
            /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
            /^Signed-By:/ { keyring = $2 }
            END { flush() }
        ' "${files[@]}")"
    fi
    if [ -z "$line" ]; then
        # One-line format: deb [options] uri suite components...
        files=()
        for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$file" ] && files+=("$file")
        done
        if [ ${#files[@]} -gt 0 ]; then
            line="$(awk -v codename="$codename" '
                $1 == "deb" && !found {
                    options = ""
                    i = 2
                    if ($2 ~ /^\[/) {
                        while (i <= NF && $i !~ /\]$/) { options = options " " $i; i++ }
                        options = options " " $i
                        i++
                    }
                    if ($(i + 1) == codename) {
                        print "deb-src" options " " $i " " codename " main"
                        found = 1
                    }
                }
            ' "${files[@]}")"
        fi
    fi
    if [ -z "$line" ]; then
        echo "No apt source for '$codename' in /etc/apt: cannot fetch freeglut's source" >&2
        return 1
    fi
    echo "$line"
}

# windows_logged LOG COMMAND...: runs COMMAND with its output kept in LOG,
# and shown if it fails.
windows_logged() {
    local log="$1"
    shift
    if ! busy "$log" "still at work" "$@"; then
        cat "$log" >&2
        echo "Failed: $*" >&2
        return 1
    fi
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
    windows_logged "$apt/update.log" windows_apt "$dir" update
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
    windows_logged "$apt/source.log" /usr/lib/apt/apt-helper \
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
    windows_logged "$dir/freeglut/configure.log" \
        cmake -S "$dir/freeglut/source" -B "$dir/freeglut/build" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DFREEGLUT_BUILD_SHARED_LIBS=ON \
        -DFREEGLUT_BUILD_STATIC_LIBS=OFF \
        -DFREEGLUT_REPLACE_GLUT=ON \
        -DFREEGLUT_BUILD_DEMOS=OFF
    windows_logged "$dir/freeglut/build.log" \
        cmake --build "$dir/freeglut/build" --parallel "$jobs"
    windows_logged "$dir/freeglut/install.log" \
        cmake --install "$dir/freeglut/build"
}

# windows_build_program DIR: cross-builds the program, warnings as errors,
# into DIR/program; its .exe is DIR/program/transformations.exe.  Next to
# it, the tests' helper that reports the window's place as Windows sees it,
# DIR/program/window_report.exe, by the same compiler.
windows_build_program() {
    local dir="$1"
    windows_build_freeglut "$dir"
    quietly cmake -S "$root" -B "$dir/program" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_FIND_ROOT_PATH="$dir/freeglut/prefix" \
        -DCMAKE_CXX_FLAGS=-Werror \
        -DBUILD_TESTING=OFF
    quietly cmake --build "$dir/program" --parallel "$jobs"
    quietly x86_64-w64-mingw32-g++ -std=c++17 -O2 \
        -Wall -Wextra -Wpedantic -Werror -static-libgcc -static-libstdc++ \
        -o "$dir/program/window_report.exe" \
        "$root/tests/windows/window_report.cpp"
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

# windows_bounded SECONDS LOG COMMAND...: runs COMMAND with its output kept
# in LOG, and ends it if it takes longer than SECONDS; its log is shown if
# it fails or runs out of time.
windows_bounded() {
    local seconds="$1" log="$2"
    shift 2
    local status=0
    timeout -k 10 "$seconds" "$@" >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
        return 0
    fi
    cat "$log" >&2
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "Not done in ${seconds} s, so ended: $*" >&2
    else
        echo "Failed: $*" >&2
    fi
    return 1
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
    if ! DISPLAY="" windows_bounded 300 "$dir/wineboot.log" wineboot -i ||
        ! windows_bounded 300 "$dir/wineserver.log" wineserver -w; then
        windows_end_wine "$dir"
        rm -rf "$WINEPREFIX"
        return 1
    fi
}

# windows_end_wine DIR: ends the Wine prefix's server, and so every Windows
# process still running in it.
windows_end_wine() {
    local dir="$1"
    windows_wine_env "$dir"
    # -k fails when no server runs, which is no fault; taking long is.
    local status=0
    timeout -k 10 30 wineserver -k >/dev/null 2>&1 || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "Not done in 30 s, so ended: wineserver -k" >&2
    fi
    windows_bounded 30 "$dir/wineserver.log" wineserver -w || true
}

# windows_test DIR [CMAKE-ARGS...]: cross-builds the program, makes the Wine
# prefix, then builds the Windows tests for this machine with CMAKE-ARGS
# into DIR/tests and runs them.
windows_test() {
    local dir="$1"
    shift
    windows_build_program "$dir"
    windows_make_prefix "$dir"
    quietly cmake -S "$root" -B "$dir/tests" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "$@" -DWINDOWS_EXE="$dir/program/transformations.exe" \
        -DWINDOWS_REPORT="$dir/program/window_report.exe" \
        -DWINDOWS_WINEPREFIX="$WINEPREFIX" \
        -DWINDOWS_DLL_PATH="$WINEPATH"
    quietly cmake --build "$dir/tests" --target windows_test --parallel "$jobs"
    local status=0
    (cd "$dir/tests" && ctest --output-on-failure -L windows --timeout 300) ||
        status=$?
    windows_end_wine "$dir"
    return $status
}
