#!/bin/sh
# Runs a program with its standard output going to a file (made anew):
#
#   trace_to.sh FILE PROGRAM [ARGS]...
#
# For a peer of wine-with-peer.sh whose output a Windows test reads.
[ $# -ge 2 ] || { echo "usage: $0 FILE PROGRAM [ARGS]..." >&2; exit 2; }
out=$1
shift
exec "$@" >"$out"
