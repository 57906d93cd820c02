# Sourced by the Wine scripts: finds the build folder of a Windows program,
# sets up the build folder's private Wine prefix on first use and starts the
# Wine session.
#
# After `quarn_wine_env PROGRAM` these are set:
#   QUARN_BUILD   the build folder: $QUARN_WINE_BUILD_DIR when that is set;
#                 else the nearest parent of PROGRAM, or of the working
#                 folder, that holds CMakeCache.txt; else, for a program
#                 built elsewhere, build/windows-x86 or build/windows-x64 of
#                 this source tree by the program's machine
#   QUARN_PORTS   folder of the links that COM1..COM10 lead to: Wine opens
#                 COMn as $QUARN_PORTS/comN, so pointing that link at a
#                 device (a pty slave) maps the port, with no Wine restart
#   WINEPREFIX, WINEARCH, WINEDEBUG, WINEDLLOVERRIDES (exported)
#
# The build folder's own prefix is wine-prefix/ with its links in
# wine-ports/. A slot (QUARN_WINE_SLOT, or the wine_slots resource that
# ctest gave the test) is a prefix and links of its own, in
# wine-slots/SLOT/: tests on different slots map COM ports and drives side
# by side. A slot's prefix is made from the build folder's prefix in a
# moment.
#   WINEPATH      (exported) starts with the build's src/ folder, so every
#                 program finds QuarnDll.dll wherever it was built

quarn_find_build() {
    local dir
    for dir in "$(dirname "$(readlink -f "$1")")" "$PWD"; do
        while [ "$dir" != / ]; do
            if [ -f "$dir/CMakeCache.txt" ]; then
                printf '%s\n' "$dir"
                return 0
            fi
            dir=$(dirname "$dir")
        done
    done
    return 1
}

# For a program outside any build folder (an application of one's own): the
# Windows build of this source tree that matches the program's machine
# (the PE header's: 0x14c x86, 0x8664 x64).
quarn_preset_build() {
    local root pe machine preset
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    pe=$(od -An -tu4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ') || return 1
    [ -n "$pe" ] || return 1
    machine=$(od -An -tx2 -j $((pe + 4)) -N 2 "$1" 2>/dev/null | tr -d ' ')
    case $machine in
        014c) preset=windows-x86 ;;
        8664) preset=windows-x64 ;;
        *) return 1 ;;
    esac
    [ -f "$root/build/$preset/CMakeCache.txt" ] || return 1
    printf '%s\n' "$root/build/$preset"
}

# The slot of this run: QUARN_WINE_SLOT, else the wine_slots resource that
# ctest handed the test ("id:3,slots:1"), else none.
quarn_wine_slot() {
    local given=${QUARN_WINE_SLOT:-${CTEST_RESOURCE_GROUP_0_WINE_SLOTS:-}}
    given=${given#id:}
    printf '%s\n' "${given%%,*}"
}

# Makes the build folder's own prefix, whose COM1..COM10 lead to the links
# in wine-ports/.
quarn_make_prefix() {
    local prefix=$QUARN_BUILD/wine-prefix n maps=()
    [ -f "$prefix/.quarn-ready" ] && return 0
    rm -rf "$prefix"
    WINEPREFIX=$prefix wineboot -i </dev/null >/dev/null 2>&1 8>&- 9>&-
    # Every port a test may name leads to a link of ours, so no COM number
    # falls to a serial device of the machine (Wine gives the machine's
    # /dev/ttyS* the COM numbers left free).
    for n in 1 2 3 4 5 6 7 8 9 10; do maps+=("$n" "$QUARN_BUILD/wine-ports/com$n"); done
    WINEPREFIX=$prefix "$here/wine-map-com.sh" "${maps[@]}" 8>&- 9>&-
    touch "$prefix/.quarn-ready"
}

# Hard-links drive C: of prefix $1 into prefix $2, each user's Temp folder
# left empty: tests that run on the build folder's own prefix make and
# remove files there while a slot is made, and a slot needs none of them.
quarn_link_drive_c() (
    shopt -s nullglob dotglob
    local from=$1/drive_c to=$2/drive_c entry user
    mkdir -p "$to/users"
    for entry in "$from"/*; do
        [ "${entry##*/}" = users ] || cp -al "$entry" "$to/"
    done
    for user in "$from"/users/*; do
        mkdir -p "$to/users/${user##*/}"
        for entry in "$user"/*; do
            if [ "${entry##*/}" = Temp ]; then mkdir "$to/users/${user##*/}/Temp"; else cp -al "$entry" "$to/users/${user##*/}/"; fi
        done
    done
)

# Makes the prefix of a slot from the build folder's own, in use or not:
# drive C: hard-linked, the registry (which the server replaces whole when
# it saves) and the DOS device names copied, the ports led to the slot's
# links.
quarn_make_slot() {
    local prefix=$QUARN_BUILD/wine-prefix from=$QUARN_BUILD/wine-ports/ reg name
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    quarn_link_drive_c "$prefix" "$WINEPREFIX"
    cp -a "$prefix/dosdevices" "$prefix/.update-timestamp" "$WINEPREFIX/"
    for reg in "$prefix"/*.reg; do
        sed "s|\"$from|\"$QUARN_PORTS/|" "$reg" >"$WINEPREFIX/${reg##*/}"
    done
    for name in "$WINEPREFIX"/dosdevices/com*; do
        case $(readlink "$name") in
            "$from"*) ln -sfn "$QUARN_PORTS/${name##*/}" "$name" ;;
        esac
    done
    touch "$WINEPREFIX/.quarn-ready"
}

quarn_wine_env() {
    if [ -n "${QUARN_WINE_BUILD_DIR:-}" ]; then
        QUARN_BUILD=$QUARN_WINE_BUILD_DIR
    elif ! QUARN_BUILD=$(quarn_find_build "$1") && ! QUARN_BUILD=$(quarn_preset_build "$1"); then
        echo "wine: no build folder (CMakeCache.txt) above $1, and no Windows build of this source tree" >&2
        echo "wine: set QUARN_WINE_BUILD_DIR to the build folder whose Wine prefix and QuarnDll.dll to use" >&2
        return 1
    fi
    local slot
    slot=$(quarn_wine_slot)
    if [ -n "$slot" ]; then
        QUARN_PORTS=$QUARN_BUILD/wine-slots/$slot/ports
        export WINEPREFIX=$QUARN_BUILD/wine-slots/$slot/prefix
    else
        QUARN_PORTS=$QUARN_BUILD/wine-ports
        export WINEPREFIX=$QUARN_BUILD/wine-prefix
    fi
    # win32 or win64, as the build's toolchain file recorded it.
    WINEARCH=$(sed -n 's/^QUARN_WINE_ARCH:[A-Z]*=//p' "$QUARN_BUILD/CMakeCache.txt" 2>/dev/null)
    export WINEARCH=${WINEARCH:-win32}
    export WINEDEBUG=-all
    # No mono or gecko installer dialogs.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEPATH="Z:$QUARN_BUILD/src${WINEPATH:+;$WINEPATH}"
    unset DISPLAY WAYLAND_DISPLAY

    mkdir -p "$QUARN_PORTS"
    local here
    here=$(dirname "${BASH_SOURCE[0]}")
    # One process at a time sets up a prefix or starts its session; tests
    # running side by side wait here for a moment. A slot waits for the
    # build folder's prefix first.
    (
        flock 9
        if [ -z "$slot" ]; then
            quarn_make_prefix
        elif [ ! -f "$WINEPREFIX/.quarn-ready" ]; then
            ( flock 8; quarn_make_prefix ) 8>"$QUARN_BUILD/wine-prefix.lock"
            quarn_make_slot
        fi
        # Start the server and Wine's own helper processes with no open
        # output: started from a test, they would hold the test's output
        # pipe open after the test ends and keep ctest waiting. The server
        # stays 30 s after its last program so the next test starts fast.
        # The lock's descriptor must not go with them, or the next caller
        # would wait for the server to end.
        if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
            wine cmd /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
        fi
    ) 9>"$WINEPREFIX.lock"
}
