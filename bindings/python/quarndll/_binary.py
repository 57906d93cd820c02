"""What a library file is built for, read from its header (PE or ELF).

Only the standard library: setup.py uses it to tag a wheel by the library it
carries, and the loader to refuse a library the process cannot load.
"""
from __future__ import annotations

import struct
from typing import NamedTuple

# PE machine field -> (platform, bits, wheel tag)
_PE_MACHINES = {
    0x014C: ("windows", 32, "win32"),
    0x8664: ("windows", 64, "win_amd64"),
    0xAA64: ("windows", 64, "win_arm64"),
}
# ELF e_machine -> (bits, wheel tag)
_ELF_MACHINES = {
    3: (32, "linux_i686"),
    62: (64, "linux_x86_64"),
    183: (64, "linux_aarch64"),
}


class Binary(NamedTuple):
    platform: str   # "windows" or "linux"
    bits: int       # 32 or 64
    wheel_tag: str  # the platform tag of a wheel that carries this file


def describe(path: str) -> Binary | None:
    """The platform and bitness of a DLL or shared object; None for anything else."""
    try:
        with open(path, "rb") as file:
            head = file.read(4096)
    except OSError:
        return None
    if head[:2] == b"MZ" and len(head) >= 0x40:
        (pe,) = struct.unpack_from("<I", head, 0x3C)
        if pe + 6 <= len(head) and head[pe:pe + 4] == b"PE\0\0":
            (machine,) = struct.unpack_from("<H", head, pe + 4)
            known = _PE_MACHINES.get(machine)
            return Binary(*known) if known else None
    if head[:4] == b"\x7fELF" and len(head) >= 20:
        order = "<" if head[5] == 1 else ">"
        (machine,) = struct.unpack_from(order + "H", head, 18)
        known = _ELF_MACHINES.get(machine)
        if known:
            return Binary("linux", *known)
    return None
