"""A first card: opens a COM port, asks the device for its ROM version, takes
a card in, lays out one line of text, prints it and hands the card out.

    python first_card.py [PORT]      PORT: the COM port number (default 1)

Loads QuarnDll through ctypes: on Windows x86/QuarnDll.dll or
x64/QuarnDll.dll of the kit (whichever matches this Python), on Linux
libQuarnDll.so.1; QUARN_LIBRARY names another file. The bindings/ folder
holds a complete wrapper; this sample needs nothing but Python.
"""
import ctypes
import os
import struct
import sys

TIMEOUT_MS = 5000


def load_library():
    path = os.environ.get("QUARN_LIBRARY")
    if sys.platform == "win32":
        if not path:
            kit = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
            arch = "x64" if struct.calcsize("P") == 8 else "x86"
            path = os.path.join(kit, arch, "QuarnDll.dll")
        return ctypes.WinDLL(path)  # stdcall on 32-bit Windows, the one convention on 64-bit
    return ctypes.CDLL(path or "libQuarnDll.so.1")


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    lib = load_library()
    status = ctypes.c_int(0)
    failures = 0

    def report(call, result):
        nonlocal failures
        if result == 0:
            print(f"{call:<18} ok, status {status.value}")
        else:
            print(f"{call:<18} failed: 0x{result & 0xFFFFFFFF:X}")
            failures += 1

    # 8 data bits, 1 stop bit, even parity, 9600 bit/s.
    if lib.OpenCom(port, 8, 0, 2, ctypes.c_uint(9600)) != 0:
        print(f"OpenCom({port}) failed")
        return 1
    try:
        report("ReSet", lib.ReSet(ctypes.byref(status), TIMEOUT_MS))
        rom = (ctypes.c_ubyte * 510)()
        length = lib.RequestROMStatus(rom, ctypes.byref(status), TIMEOUT_MS)
        if 0 <= length < 0x9000:
            print(f"{'RequestROMStatus':<18} \"{bytes(rom[:length]).decode('ascii', 'replace')}\"")
        else:
            report("RequestROMStatus", length)
        report("CardFrontSide", lib.CardFrontSide(ctypes.byref(status), TIMEOUT_MS))
        report("SettingPrintChar", lib.SettingPrintChar(0, 40, 60, b"HELLO CARD", ctypes.byref(status), TIMEOUT_MS))
        report("PrintDischarge", lib.PrintDischarge(0, ctypes.byref(status), TIMEOUT_MS))
    finally:
        lib.CloseCom(port)
    print("done" if failures == 0 else "some calls failed")
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
