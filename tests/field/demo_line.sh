#!/usr/bin/env bash
# The demo's line bytes against a kept reference: the demo runs against the
# simulator with QUARN_TRACE set, and the trace without its times, with the
# reads of each turn joined (how a reply arrives in pieces depends on the
# scheduler), must equal demo_line.txt byte for byte. A change to the line
# is a change of behaviour; regenerate the reference only on purpose:
#   demo_line.sh QUARNCTL QUARN_SIM [--write]
QUARNCTL=$1 QUARN_SIM=$2
. "$(dirname "$0")/lib.sh"
reference=$(dirname "$0")/demo_line.txt

# One line per turn of the line: W or R and its bytes.
turns() {
    awk '/^#/ { next }
         { dir = $2; $1 = ""; $2 = ""; sub(/^ +/, "")
           if (dir == last) { line = line " " $0 } else { if (line != "") print line; line = dir " " $0; last = dir } }
         END { if (line != "") print line }' "$1"
}

start_sim "$scratch/device"
QUARN_TRACE=$scratch/demo.trace "$QUARNCTL" demo --device "$scratch/device" >"$scratch/demo.out" 2>&1 ||
    fail "the demo against the simulator: $(cat "$scratch/demo.out")"
turns "$scratch/demo.trace" >"$scratch/demo.line"
if [ "${3:-}" = --write ]; then
    cp "$scratch/demo.line" "$reference"
    echo "wrote $reference"
fi
diff "$reference" "$scratch/demo.line" >"$scratch/line.diff" ||
    fail "the demo's line changed: $(head -20 "$scratch/line.diff")"
finish
