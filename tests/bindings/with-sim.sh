#!/bin/sh
# Runs a program with the device simulator on a pty as COM1.
#   with-sim.sh SIMULATOR PROGRAM [ARGS...]
set -eu
sim=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/quarn-sim.XXXXXX")
"$sim" --link "$dir/com1" --quiet >"$dir/out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$dir"' EXIT
# The link appears once the device listens; five seconds is the limit.
tries=0
until [ -e "$dir/com1" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 500 ] || ! kill -0 $pid 2>/dev/null; then
        echo "with-sim: the simulator did not start: $(cat "$dir/out")" >&2
        exit 1
    fi
    sleep 0.01
done
QUARN_COM1=$dir/com1 "$@"
