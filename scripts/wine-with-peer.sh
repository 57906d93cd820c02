#!/usr/bin/env bash
# Runs a Windows program under Wine against a native peer on a pty:
#
#   wine-with-peer.sh --com N [--com M]... PEER [PEER ARGS]... -- PROGRAM.exe [ARGS]...
#
# Starts PEER with every argument @LINK@ replaced by a path at which the peer
# must create a symbolic link to its pty slave (pty-peer LINK does). That
# path is the one Wine opens for the first COM port named; the other ports
# named lead to the same link. @PORTS@ is replaced by the folder of the COM
# links, a place for the peer's own files. Then runs PROGRAM under Wine
# (wine-run.sh) with QUARN_WINE_PORTS naming that folder, stops the peer and
# passes the program's exit code on.
#
# PROGRAM may lie anywhere: its build folder (the Wine prefix, the COM links
# and QuarnDll.dll) is the one above it, or above the working folder, or the
# source tree's Windows build of its machine; QUARN_WINE_BUILD_DIR names it
# outright.
#
# The COM links are shared by the runs on one Wine slot (wine-env.sh), so
# these take turns (a lock); ctest gives the tests slots of their own.
set -euo pipefail
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
usage() {
    echo "usage: $0 --com N [--com M]... PEER [ARGS]... -- PROGRAM.exe [ARGS]..." >&2
    exit 2
}

ports=()
while [ $# -gt 0 ] && [ "$1" = --com ]; do
    [ $# -ge 2 ] || usage
    ports+=("$2")
    shift 2
done
peer=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    peer+=("$1")
    shift
done
[ $# -ge 2 ] && [ ${#ports[@]} -gt 0 ] && [ ${#peer[@]} -gt 0 ] || usage
shift
program=("$@")

. "$here/wine-env.sh"
quarn_wine_env "${program[0]}"

exec 8>"$QUARN_PORTS/.lock"
flock 8

link=$QUARN_PORTS/com${ports[0]}
peer=("${peer[@]//@LINK@/$link}")
peer=("${peer[@]//@PORTS@/$QUARN_PORTS}")
peer_pid=
cleanup() {
    if [ -n "$peer_pid" ]; then
        kill "$peer_pid" 2>/dev/null || true
        wait "$peer_pid" 2>/dev/null || true
    fi
    local n
    for n in "${ports[@]}"; do rm -f "$QUARN_PORTS/com$n"; done
}
trap cleanup EXIT
for n in "${ports[@]}"; do rm -f "$QUARN_PORTS/com$n"; done

"${peer[@]}" </dev/null >"$QUARN_PORTS/peer.log" 2>&1 8>&- &
peer_pid=$!
# The peer is ready once its link is there (5 s at most).
for _ in $(seq 100); do
    [ -L "$link" ] && break
    if ! kill -0 "$peer_pid" 2>/dev/null; then
        echo "peer ended before it made $link:" >&2
        cat "$QUARN_PORTS/peer.log" >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -L "$link" ]; then
    echo "peer made no link at $link" >&2
    exit 1
fi
for n in "${ports[@]:1}"; do ln -sfn "com${ports[0]}" "$QUARN_PORTS/com$n"; done

set +e
QUARN_WINE_PORTS=$QUARN_PORTS "$here/wine-run.sh" "${program[@]}" 8>&-
rc=$?
set -e
if [ $rc -ne 0 ] && [ -s "$QUARN_PORTS/peer.log" ]; then
    echo "--- peer output:" >&2
    cat "$QUARN_PORTS/peer.log" >&2
fi
exit $rc
