#!/usr/bin/env bash
# quarnctl doctor against real failures, each with its verdict: a missing
# path, a port from the ports file and its bad line, a regular file, a device without permission (as an unprivileged
# user), a port held by another process, no device answering, and a
# working simulator.
#   doctor.sh QUARNCTL QUARN_SIM
QUARNCTL=$1 QUARN_SIM=$2
. "$(dirname "$0")/lib.sh"

# doctor NAME EXPECTED-EXIT ARGS...: runs the doctor, output in $scratch/NAME.out.
doctor() {
    local name=$1 expected=$2
    shift 2
    "$@" >"$scratch/$name.out" 2>&1
    local status=$?
    [ "$status" = "$expected" ] || { fail "$name: exit $status, not $expected"; sed "s/^/    /" "$scratch/$name.out" >&2; }
}

doctor missing 1 env QUARN_COM1="$scratch/no-such-tty" "$QUARNCTL" doctor --port 1
expect_in "$scratch/missing.out" "^failed  path: .*no-such-tty: No such file or directory" "missing path"
expect_in "$scratch/missing.out" "^verdict: failed at path" "missing path"

echo "not a port" >"$scratch/regular"
doctor regular 1 "$QUARNCTL" doctor --device "$scratch/regular"
expect_in "$scratch/regular.out" "^failed  tty: .*regular is a regular file, not a serial device" "regular file"

# /dev/tty in a session without a controlling terminal: ENXIO, no device.
if command -v setsid >/dev/null; then
    doctor no_ctty 1 setsid -w "$QUARNCTL" doctor --device /dev/tty
    expect_in "$scratch/no_ctty.out" "^failed  tty: /dev/tty: No such device or address: no such device, or not a serial line" "/dev/tty without a terminal"
    expect_not_in "$scratch/no_ctty.out" "held by another process" "/dev/tty without a terminal"
fi
printf 'COM12=/dev/ttyUSB0\nCOM2=%s\n' "$scratch/unplugged" >"$scratch/ports.conf"
doctor ports_file 1 env -u QUARN_COM2 QUARN_CONFIG="$scratch/ports.conf" "$QUARNCTL" doctor --port 2
expect_in "$scratch/ports_file.out" "^ok      mapping: COM2 is .*unplugged \(ports file .*ports.conf line 2\)" "ports file"
expect_in "$scratch/ports_file.out" "^note    ignored line: .*line 1: \"COM12=/dev/ttyUSB0\": the port is outside COM0 to COM10" "ports file"

doctor com0 1 env -u QUARN_COM0 "$QUARNCTL" doctor --port 0
expect_in "$scratch/com0.out" "^failed  mapping: COM0 has no default device" "COM0"

start_sim "$scratch/working"
doctor working 0 "$QUARNCTL" doctor --device "$scratch/working"
for step in "mapping" "path" "permission" "tty" "held by another process" "line settings" "OpenCom" \
            "RequestStatus: the device answers: status 0x00" "RequestROMStatus: the device answers: .*QSIM-ROM"; do
    expect_in "$scratch/working.out" "^ok      $step" "working simulator"
done
expect_in "$scratch/working.out" "^note    port mode: COM1 opens in overlapped mode" "working simulator"
doctor plain 0 "$QUARNCTL" doctor --port 4 --device "$scratch/working"
expect_in "$scratch/plain.out" "^note    port mode: COM4 opens in plain mode .*8N1.*CTS/DSR.*400 ms" "plain mode"

# The device as a distribution makes a serial port: group dialout, mode 660;
# a user outside dialout may not open it.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && getent group dialout >/dev/null; then
    tty=$(readlink -f "$scratch/working")
    chgrp dialout "$tty" && chmod 660 "$tty"
    # The build tree may lie below a folder only root can enter (a clone in
    # mktemp -d), so the unprivileged run uses a copy of the tool and library.
    bin=$(mktemp -d "${TMPDIR:-/tmp}/quarn-doctor-bin.XXXXXX")
    chmod 755 "$bin"
    cp "$QUARNCTL" "$bin/"
    cp -L "$(ldd "$QUARNCTL" | awk '/libQuarnDll/ {print $3}')" "$bin/"
    chmod -R a+rX "$bin"
    doctor permission 1 setpriv --reuid=64123 --regid=64123 --clear-groups \
        env LD_LIBRARY_PATH="$bin" QUARN_COM1="$scratch/working" "$bin/$(basename "$QUARNCTL")" doctor
    rm -rf "$bin"
    expect_in "$scratch/permission.out" "^failed  permission: .* is rw-rw---- for the user root and the group dialout; you \(64123\) may not read and write it and are not in dialout" "no permission"
    expect_in "$scratch/permission.out" "fix: sudo usermod -aG dialout 64123" "no permission"
else
    echo "not root: the permission case is left out"
fi

# Another program holds the port for itself alone, as the library does.
python3 -c '
import fcntl, os, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
fcntl.ioctl(fd, termios.TIOCEXCL)
open(sys.argv[2], "w").close()
time.sleep(60)' "$scratch/working" "$scratch/held.ready" &
holder=$!
pids+=($holder)
wait_for "$scratch/held.ready"
doctor held 1 "$QUARNCTL" doctor --device "$scratch/working"
expect_in "$scratch/held.out" "^failed  held by another process: .*pid $holder \(python3\)" "held port"
# The library's reason for the held port, through its debug channel
# (QUARN_DEBUG), while the holder is alive: once it is gone the simulator
# clears its claim on the pty.
QUARN_DEBUG=$scratch/debug.log "$QUARNCTL" cleaning --device "$scratch/working" >/dev/null 2>&1
kill $holder

# A pty with nobody answering on it.
start_sim "$scratch/silent" --silent
doctor silent 1 "$QUARNCTL" doctor --device "$scratch/silent" --timeout 300
expect_in "$scratch/silent.out" "^ok      OpenCom" "no device"
expect_in "$scratch/silent.out" "^failed  RequestStatus: LINK_ERR_TIMEOUT \(0x9081\)" "no device"
expect_in "$scratch/silent.out" "^verdict: failed at RequestStatus" "no device"

# The library's own reasons, through its debug channel (QUARN_DEBUG): the
# port, the device it was looked up as, the operation and the system's text.
# (The held port's reason was taken above.)
QUARN_DEBUG=$scratch/debug.log QUARN_COM1=$scratch/no-such-tty "$QUARNCTL" --port 1 cleaning >/dev/null 2>&1
QUARN_DEBUG=$scratch/debug.log "$QUARNCTL" --device "$scratch/regular" cleaning >/dev/null 2>&1
QUARN_DEBUG=$scratch/debug.log "$QUARNCTL" --device "$scratch/silent" --baud 12345 cleaning >/dev/null 2>&1
QUARN_DEBUG=1 "$QUARNCTL" --port 0 cleaning >/dev/null 2>"$scratch/stderr.out"
for reason in "working) as \\\\.\\COM1: CreateFileA failed with error 5: another process holds the port open for itself alone" \
              "no-such-tty) as \\\\.\\COM1: CreateFileA failed with error 2: No such file or directory" \
              "regular) as \\\\.\\COM1: CreateFileA failed with error 2: not a terminal device" \
              "silent) as \\\\.\\COM1: SetCommState failed with error 87: termios has no such baud rate"; do
    expect_text "$scratch/debug.log" "$reason" "debug text"
done
[ "$(grep -c '^OpenCom: COM1 (QUARN_COM1=' "$scratch/debug.log")" = 4 ] || fail "debug texts: $(cat "$scratch/debug.log")"
expect_text "$scratch/stderr.out" "OpenCom: COM0 (no device behind the name) as \\\\.\\COM0: CreateFileA failed with error 2: COM0 has no default device: set QUARN_COM0" "QUARN_DEBUG=1"

finish
