"""A first card: opens a COM port, asks the device for its ROM version, takes
a card in, lays out one line of text, prints it and hands the card out.

    python first_card.py [PORT]      PORT: the COM port number (default 1)

Uses the installed Python package (pip install quarndll-<version>-py3-none-
<platform>.whl, from the release or the Windows kit's bindings/python/),
which carries the library for its platform.
"""
import sys

from quarndll import ONE_STOP_BIT, PARITY_EVEN, QuarnDevice, QuarnError

TIMEOUT_MS = 5000


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    try:
        device = QuarnDevice(port, byte_size=8, stop_bits=ONE_STOP_BIT, parity=PARITY_EVEN, baud_rate=9600,
                             timeout=TIMEOUT_MS)
    except QuarnError as error:
        print(f"OpenCom({port}) failed: {error.detail}")
        return 1
    failures = 0
    with device:
        steps = [
            ("ReSet", device.reset),
            ("RequestROMStatus", device.request_rom_status),
            ("CardFrontSide", device.card_front_side),
            ("SettingPrintChar", lambda: device.setting_print_char(0, 40, 60, "HELLO CARD")),
            ("PrintDischarge", lambda: device.print_discharge(0)),
        ]
        for call, step in steps:
            try:
                result = step()
            except QuarnError as error:
                print(f"{call:<18} failed: {error}")
                failures += 1
                continue
            if call == "RequestROMStatus":
                print(f"{call:<18} \"{result.data.decode('ascii', 'replace')}\"")
            else:
                print(f"{call:<18} ok, status {result}")
    print("done" if failures == 0 else "some calls failed")
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
