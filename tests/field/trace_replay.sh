#!/usr/bin/env bash
# The line trace of a whole card cycle, decoded and replayed: the demo runs
# against the simulator with QUARN_TRACE set; quarnctl decode reads the
# trace; quarn-sim --replay answers a second run from the trace alone, which
# must give the same results and the same line.
#   trace_replay.sh QUARNCTL QUARN_SIM
QUARNCTL=$1 QUARN_SIM=$2
. "$(dirname "$0")/lib.sh"

# The demo's step lines and the decoded line without its times.
results() { grep -E '^\[|^summary' "$1"; }
line_of() { "$QUARNCTL" decode "$1" | sed -E 's/^trace +[0-9.]+ ms  //'; }

start_sim "$scratch/device"
QUARN_TRACE=$scratch/field.trace "$QUARNCTL" demo --device "$scratch/device" >"$scratch/first.out" 2>&1 ||
    fail "the demo against the simulator: $(cat "$scratch/first.out")"
kill "${pids[-1]}"

head -1 "$scratch/field.trace" | grep -q '^# QuarnDll line trace 1: ms W|R bytes$' || fail "trace header: $(head -1 "$scratch/field.trace")"
grep -Eq '^ +[0-9]+ W 02 53 03 50$' "$scratch/field.trace" || fail "no CardFrontSide frame written in the trace"
grep -Eq '^ +[0-9]+ R 06' "$scratch/field.trace" || fail "no ACK read in the trace"

"$QUARNCTL" decode "$scratch/field.trace" >"$scratch/decoded" || fail "decode failed"
expect_in "$scratch/decoded" '^trace +[0-9.]+ ms  host> frame 53 CardFrontSide; BCC ok$' "decode"
expect_in "$scratch/decoded" '^trace +[0-9.]+ ms  dev>  reply 58 RequestROMStatus: status 00 data "QSIM-ROM 1.00"; BCC ok$' "decode"
expect_in "$scratch/decoded" '^trace +[0-9.]+ ms  host> ACK$' "decode"

start_sim "$scratch/replayed" --replay "$scratch/field.trace"
QUARN_TRACE=$scratch/replay.trace "$QUARNCTL" demo --device "$scratch/replayed" >"$scratch/second.out" 2>&1 ||
    fail "the demo against the replay: $(cat "$scratch/second.out")"

diff <(results "$scratch/first.out") <(results "$scratch/second.out") >"$scratch/results.diff" ||
    fail "the replay gave other results: $(cat "$scratch/results.diff")"
diff <(line_of "$scratch/field.trace") <(line_of "$scratch/replay.trace") >"$scratch/line.diff" ||
    fail "the replay gave another line: $(cat "$scratch/line.diff")"
[ "$(results "$scratch/first.out" | grep -c '^\[')" = 17 ] || fail "the demo did not run its 17 steps"

# A trace that is not one is refused with the line that is wrong.
printf '# QuarnDll line trace 1: ms W|R bytes\n 0 W 02 5\n' >"$scratch/broken.trace"
"$QUARNCTL" decode "$scratch/broken.trace" >"$scratch/broken.out" 2>&1 && fail "a broken trace was decoded"
expect_in "$scratch/broken.out" "line 2 is not a line of a trace" "broken trace"

finish
