#!/usr/bin/env bash
# quarn-sim.exe on a COM port under Wine, with quarnctl.exe on the other end
# of a virtual null-modem pair: socat links two ptys, Wine's COM1 and COM2
# lead to their ends, the simulator serves COM2 and the demo runs on COM1.
# Last, a program outside the build tree runs through wine-with-peer.sh.
#   wine_sim.sh QUARN_SIM_EXE QUARNCTL_EXE NATIVE_QUARN_SIM
QUARN_SIM=$1 QUARNCTL=$2 NATIVE_SIM=$3
. "$(dirname "$0")/lib.sh"
scripts_dir=$(dirname "$(readlink -f "$0")")/../../scripts
. "$scripts_dir/wine-env.sh"
quarn_wine_env "$QUARNCTL" || exit 1

# The COM links of the build folder are shared by the Wine tests.
exec 8>"$QUARN_PORTS/.lock"
flock 8
rm -f "$QUARN_PORTS/com1" "$QUARN_PORTS/com2"
socat "pty,link=$QUARN_PORTS/com1,rawer" "pty,link=$QUARN_PORTS/com2,rawer" >"$scratch/socat.log" 2>&1 8>&- &
pids+=($!)
wait_for "$QUARN_PORTS/com1" && wait_for "$QUARN_PORTS/com2"

wine "$QUARN_SIM" --port COM2 >"$scratch/sim.out" 2>&1 8>&- &
pids+=($!)
for _ in $(seq 100); do grep -q '^COM2' "$scratch/sim.out" && break; sleep 0.1; done
grep -q '^COM2' "$scratch/sim.out" || fail "quarn-sim.exe did not start: $(cat "$scratch/sim.out")"

wine "$QUARNCTL" --port 1 demo >"$scratch/demo.out" 2>&1 8>&- ||
    fail "quarnctl.exe --port 1 demo: $(cat "$scratch/demo.out")"
expect_card_cycle "$scratch/demo.out" "demo"
# The simulator printed the line it served.
expect_in "$scratch/sim.out" 'host> frame 53 CardFrontSide; BCC ok' "simulator trace"
expect_in "$scratch/sim.out" 'dev>  reply 58 RequestROMStatus: status 00 data "QSIM-ROM 1.00"; BCC ok' "simulator trace"

# After the demo's even-parity open of the pty, Wine refuses a second one
# (docs/troubleshooting.md): the doctor names the parity, not the speed.
wine "$QUARNCTL" doctor --port 1 >"$scratch/doctor1.out" 2>&1 8>&- && fail "doctor after an even-parity open passed"
expect_in "$scratch/doctor1.out" '^failed  settings: the port refuses 9600 8E1 .* but takes 8N1: it refuses even parity' \
    "doctor on a pty after an even-parity open"
expect_in "$scratch/doctor1.out" '^        fix: .*Even parity under Wine' "doctor on a pty after an even-parity open"
# The doctor's try of 8N1 left the pty able to take even parity once more:
# one call takes it, and the probe after it tells the refusal as the doctor
# does, where it said only that the port does not open.
wine "$QUARNCTL" --port 1 request-status >"$scratch/status1.out" 2>&1 8>&- ||
    fail "quarnctl.exe --port 1 request-status after the doctor: $(cat "$scratch/status1.out")"
wine "$QUARNCTL" ports --probe >"$scratch/probe1.out" 2>&1 8>&- || fail "quarnctl.exe ports --probe: $(cat "$scratch/probe1.out")"
expect_in "$scratch/probe1.out" '^COM1: .*; opens, but refuses the line settings \(.*refuses 9600 8E1 .* it refuses even parity' \
    "probe on a pty after an even-parity open"

# The doctor on Windows: the COM name, the open, the settings, the answer.
# COM3 leads to the same end: plain mode sets no parity, which a pty under
# Wine needs between two even-parity opens (tests/windows/pty_line.h).
ln -sfn com1 "$QUARN_PORTS/com3"
wine "$QUARNCTL" doctor --port 3 >"$scratch/doctor.out" 2>&1 8>&- ||
    fail "quarnctl.exe doctor --port 3: $(cat "$scratch/doctor.out")"
expect_in "$scratch/doctor.out" '^ok      open: \\\\\.\\COM3 opens' "doctor"
expect_in "$scratch/doctor.out" '^note    port mode: COM3 opens in plain mode' "doctor"
expect_in "$scratch/doctor.out" '^ok      RequestROMStatus: the device answers' "doctor"
expect_in "$scratch/doctor.out" '^verdict: ok' "doctor"
rm -f "$QUARN_PORTS/com3" "$QUARN_PORTS/com5"
wine "$QUARNCTL" doctor --port 5 >"$scratch/doctor5.out" 2>&1 8>&- && fail "doctor on a COM port without a device passed"
# Wine opens a COM port whose device is missing and fails its first use.
expect_in "$scratch/doctor5.out" '^failed  (open|settings): .*error [0-9]+' "doctor without a device"

kill "${pids[-1]}" 2>/dev/null
rm -f "$QUARN_PORTS/com1" "$QUARN_PORTS/com2"
exec 8>&-

# An application of one's own, built outside the tree, run from elsewhere:
# the build folder is found by its machine, or named by QUARN_WINE_BUILD_DIR.
mkdir -p "$scratch/app"
cp "$QUARNCTL" "$scratch/app/app.exe"
for build_dir in "" "$QUARN_BUILD"; do
    (cd "$scratch/app" && QUARN_WINE_BUILD_DIR=$build_dir "$scripts_dir/wine-with-peer.sh" --com 3 "$NATIVE_SIM" --link @LINK@ --quiet \
        -- "$scratch/app/app.exe" --port 3 request-rom-status) >"$scratch/app.out" 2>&1 ||
        fail "a program outside the build tree (QUARN_WINE_BUILD_DIR='$build_dir'): $(cat "$scratch/app.out")"
    expect_in "$scratch/app.out" 'RequestROMStatus: 13 data bytes' "program outside the build tree"
done
finish
