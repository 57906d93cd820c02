#!/usr/bin/env python3
"""Writes the seed inputs of the link fuzzer into corpus/ (layout: link_fuzz.cpp)."""
import os
import struct

STX, ETX, ACK, DLE, NAK = 2, 3, 6, 0x10, 0x15


def frame(payload, spoil=False):
    check = ETX
    for b in payload:
        check ^= b
    return bytes([STX, *payload, ETX, check ^ (0xFF if spoil else 0)])


def head(plain=False, exchange=True, step=1, timeout=1000, capacity=510, start=0):
    flags = (1 if plain else 0) | (2 if exchange else 0) | ((step - 1) << 2)
    raw = timeout + 50
    return bytes([flags, raw & 0xFF, raw >> 8, capacity // 2]) + struct.pack("<I", start)


def piece(data, delay_ms=10, last=True):
    assert len(data) < 256
    return bytes([(delay_ms // 5) | (0x80 if last else 0), len(data)]) + data


def answer(*pieces):
    return b"".join(pieces)


payload = bytes([0x53, 0x00, 0x01])
seeds = {
    "ack_reply": head() + piece(bytes([ACK]) + frame(payload)),
    "ack_reply_plain": head(plain=True) + piece(bytes([ACK]) + frame(payload)),
    "nak_nak_ack_pieces": head(plain=True, timeout=1500)
    + piece(bytes([NAK])) + piece(bytes([NAK]))
    + answer(piece(bytes([ACK, STX, 0x53]), last=False), piece(bytes([0x00, ETX]), 300, last=False),
             piece(bytes([0x53 ^ ETX]), 300)),
    "bad_then_good": head(step=3) + piece(bytes([ACK]) + frame(payload, spoil=True)) + piece(frame(payload)),
    "dle": head() + piece(bytes([0x30, DLE])),
    "empty_payload": head(start=0xFFFFFF80) + piece(bytes([ACK, STX, ETX, ETX])),
    "overlong": head(capacity=8)
    + answer(piece(bytes([ACK, STX]) + b"A" * 250, last=False), piece(b"B" * 250, 0, last=False),
             piece(b"C" * 250, 0)),
    "receive_split": head(exchange=False)
    + answer(piece(bytes([0x15, STX, 0x59, 0x00, ETX]), last=False), piece(bytes([0x5A]), 300)),
    "receive_510_plain": head(plain=True, exchange=False)
    + answer(*[piece(frame(b"x" * 510)[i:i + 200], 0, last=False) for i in range(0, 513, 200)],
             piece(b"", 0)),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
