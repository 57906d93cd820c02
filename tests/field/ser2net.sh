#!/usr/bin/env bash
# The recipe for a device behind a network serial server: ser2net serves
# the device's serial line on a TCP port, socat makes a local pty that
# carries that TCP connection, and QUARN_COM1 leads the library to the pty.
# Here the device is the simulator on a pty, and the card cycle runs over
# TCP on localhost.
#   ser2net.sh QUARNCTL QUARN_SIM
QUARNCTL=$1 QUARN_SIM=$2
. "$(dirname "$0")/lib.sh"

start_sim "$scratch/device"
device=$(readlink -f "$scratch/device")

# A free TCP port on the loopback.
tcp=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# The server's side: the device's line at 9600 baud, 8 data bits, even
# parity, 1 stop bit, as OpenCom sets it for COM1; "local" ignores the
# modem lines, which a pty has not.
cat >"$scratch/ser2net.yaml" <<YAML
connection: &card-printer
    accepter: tcp,127.0.0.1,$tcp
    connector: serialdev,$device,9600e81,local
    options:
      kickolduser: true
YAML
ser2net -n -d -c "$scratch/ser2net.yaml" >"$scratch/ser2net.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $tcp), 0.2).close()" 2>/dev/null && break
    sleep 0.1
done

# The host's side: a pty that carries the TCP connection, raw both ways.
socat "pty,link=$scratch/com1,rawer" "tcp:127.0.0.1:$tcp" >"$scratch/socat.log" 2>&1 &
pids+=($!)
wait_for "$scratch/com1"

QUARN_COM1=$scratch/com1 "$QUARNCTL" --port 1 --timeout 5000 demo >"$scratch/demo.out" 2>&1 ||
    fail "the card cycle over TCP: $(cat "$scratch/demo.out" "$scratch/ser2net.log" "$scratch/socat.log")"
expect_card_cycle "$scratch/demo.out" "card cycle"

finish
