#!/usr/bin/env python3
"""Writes the seed inputs of the exports fuzzer into exports_corpus/ (layout: exports_fuzz.cpp)."""
import os
import struct

# Indexes into the fuzzer's table of interesting numbers.
INTERESTING = [-2**31, -1, 0, 1, 2, 3, 4, 7, 8, 15, 16, 39, 40, 72, 73, 255, 256, 319, 320, 479, 480, 1014,
               1015, 1018, 1019, 1024, 1025, 1035, 1040, 1041, 1999, 2000, 2**31 - 1]


def num(v):
    if v in INTERESTING:
        return bytes([INTERESTING.index(v)])
    if -8 <= v < 56:
        return bytes([0x80 | (v + 8)])
    return bytes([0xC0]) + struct.pack("<i", v)


def timeout(ms=1000):
    return bytes([ms // 8 + 2])


STATUS = b"\xff"  # a status word (not null)


def data(payload):
    return b"\xff" + payload  # not null, then the bytes


def text(s):
    n = len(s)
    return bytes([n >> 4, (n & 0x0F) << 4]) + s


def device(nak=0, bad=0, dle=False, noise=False, silent=False, split=0, gap=0, baud=0, think=0, overlong=0,
           endless=False, garbage=0, status=0):
    counts = nak | (bad << 3) | (0xC0 if dle else 0)
    flags = (1 if noise else 0) | (6 if silent else 0) | (split << 4) | (0x80 if garbage else 0)
    bauds = {0: 0, 1200: 4, 9600: 5, 19200: 6, 115200: 7}
    return bytes([counts, flags, gap, bauds[baud], think // 8, 0, (overlong // 8) | (0x80 if endless else 0),
                  garbage, 1, status])


def head(plain=False, step=1):
    return bytes([(1 if plain else 0) | ((step - 1) << 1)])


def call(n, args=b""):
    return bytes([n]) + args


line80 = b"0123456789ABCDEF" * 5
calls = {
    "ReSet": call(0, STATUS + timeout()),
    "CardFrontSide": call(3, STATUS + timeout()),
    "Cleaning": call(7, STATUS + timeout()),
    "PrintDischarge": call(9, num(1) + STATUS + timeout()),
    "ClrBtnEnableOrDisable": call(12, num(-1) + STATUS + timeout()),
    "ErasePrintDischarge310": call(13, num(1) + num(0) + num(1) + STATUS + timeout()),
    "LEDBuzzerControl": call(14, b"\xff" + text(b"123") + STATUS + timeout()),
    "CommunicationSetting": call(15, num(0x12) + num(0x34) + STATUS + timeout()),
    "Read": call(17, num(0x58) + b"\xff" + STATUS + timeout(100)),
    "RequestStatus": call(18, b"\xff" + STATUS + timeout()),
    "RequestROMStatus": call(19, b"\xff" + STATUS + timeout()),
    "RequestPrintCount": call(21, b"\xff" + STATUS + timeout()),
    "SettingTrackBuf": call(22, num(0x70) + num(3) + data(b"abc") + STATUS + timeout()),
    "WriteTrack": call(23, num(0x70) + num(7) + STATUS + timeout()),
    "SettingPrintChar": call(24, num(0) + num(319) + num(479) + b"\xff" + text(b"HELLO") + STATUS + timeout()),
    "SettingInterImage": call(25, num(3) + num(479) + num(319) + num(1999) + STATUS + timeout()),
    "SettingTwoByteExtnChar": call(26, num(1) + num(15) + num(4) + data(b"\x01\x02\x03\x04") + STATUS + timeout()),
    "SettingBarData": call(28, num(2) + data(b"12") + num(3) + data(b"345") + STATUS + timeout()),
    "SettingExternalImage": call(29, num(-1) + num(7) + data(line80) + STATUS + timeout()),
    "SettingExternalImageExpand": call(30, num(479) + num(39) + num(ord("o")) + num(4) + data(b"wxyz") + STATUS
                                       + timeout()),
    "XorCheck": call(31, num(4) + data(b"A1,\x03")),
    "BCDToString": call(32, num(3) + data(b"\x12\xab\xff")),
    "SendCommand": call(33, num(4) + data(b"\x02\x53\x03\x50") + timeout()),
    "OpenCloseOpen": call(35, num(1)) + call(34, num(3) + num(8) + num(0) + num(0) + b"\xff") + call(0, STATUS
                                                                                                   + timeout()),
    "PImg": call(36),
}

seeds = {}
for name, c in calls.items():
    seeds[name] = head() + device() + c
    seeds[name + "_plain"] = head(plain=True) + device() + c
seeds["naks_and_bad_checks"] = head() + device(nak=3, bad=4) + calls["RequestROMStatus"] + calls["ReSet"]
seeds["dle_noise"] = head(step=3) + device(dle=True, noise=True) + calls["CardFrontSide"]
seeds["split_paced"] = head(plain=True) + device(split=2, gap=60, baud=9600) + calls["RequestROMStatus"]
seeds["think_over"] = head() + device(think=1200) + calls["ReSet"] + calls["ReSet"]
seeds["silent"] = head() + device(silent=True) + calls["Cleaning"]
seeds["endless"] = head() + device(overlong=1000, endless=True) + calls["RequestStatus"] + calls["SendCommand"]
seeds["garbage"] = head() + device(garbage=64) + calls["CardFrontSide"] + calls["RequestStatus"]
seeds["overlong_query"] = head() + device(overlong=600) + calls["RequestROMStatus"] + calls["Read"]

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "exports_corpus")
os.makedirs(here, exist_ok=True)
for name, blob in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(blob)
