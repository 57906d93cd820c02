#!/usr/bin/env bash
# The line trace (QUARN_TRACE) into a real FIFO, in a whole program: the demo
# against the simulator with no reader, and with a reader that leaves after
# the first bytes. Neither may hang the program or kill it with SIGPIPE; the
# reasons are in the debug texts (QUARN_DEBUG).
#   fifo_trace.sh QUARNCTL QUARN_SIM
QUARNCTL=$1 QUARN_SIM=$2
. "$(dirname "$0")/lib.sh"

mkfifo "$scratch/trace"
start_sim "$scratch/device"

# demo NAME: the demo with the trace into the FIFO; all its calls succeed.
demo() {
    QUARN_TRACE=$scratch/trace QUARN_DEBUG=$scratch/$1.debug timeout 120 "$QUARNCTL" demo --device "$scratch/device" \
        >"$scratch/$1.out" 2>&1
    local status=$?
    [ "$status" = 0 ] || fail "$1: exit $status: $(tail -3 "$scratch/$1.out")"
    expect_in "$scratch/$1.out" "summary: 17 of 17 steps, 40 of 40 calls succeeded" "$1"
}

demo no-reader
# --trace of a real port reads the trace back: a FIFO is refused, not waited on.
QUARN_TRACE=$scratch/trace timeout 60 "$QUARNCTL" --trace --port 1 --device "$scratch/device" card-front-side \
    >"$scratch/traced.out" 2>&1
[ $? = 1 ] || fail "--trace with a FIFO: $(cat "$scratch/traced.out")"
expect_text "$scratch/traced.out" "QUARN_TRACE names $scratch/trace, which is no regular file" "--trace with a FIFO"
expect_text "$scratch/no-reader.debug" "trace: $scratch/trace is a FIFO that no one reads: no trace is written" "no reader"

# The reader opens first (without waiting for a writer), then takes 100 bytes and leaves.
python3 - "$scratch/trace" "$scratch/reader.ready" "$scratch/read" <<'PY' &
import os, select, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
open(sys.argv[2], "w").close()
got = b""
while len(got) < 100:
    select.select([fd], [], [], 60)
    chunk = os.read(fd, 100 - len(got))
    if not chunk:  # no writer yet: the FIFO reads as ended
        time.sleep(0.01)
    got += chunk
open(sys.argv[3], "wb").write(got)
os.close(fd)
PY
pids+=($!)
wait_for "$scratch/reader.ready"
demo reader-leaves
expect_in "$scratch/read" "^# QuarnDll line trace 1" "reader leaves"
expect_text "$scratch/reader-leaves.debug" "trace: $scratch/trace took no more (its reader left): the trace ends" "reader leaves"

finish
