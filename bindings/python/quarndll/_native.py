"""Loads the QuarnDll library and gives every export its C prototype.

The library is the one this package carries (a platform wheel holds it
beside this file), else the path in the environment variable QUARN_LIBRARY,
else its plain name on the loader's search path. A library of another
platform (a Windows DLL on Linux) or bitness than the interpreter is refused
with a QuarnLibraryError that says so. On Windows the exports use the
stdcall convention, so the library is loaded as a WinDLL; elsewhere as a
CDLL.
"""
from __future__ import annotations

import ctypes
import os
import sys
from ctypes import POINTER, c_char, c_char_p, c_int, c_uint
from typing import Mapping

from . import _binary

_IS_WINDOWS = sys.platform == "win32"


def this_platform() -> str:
    """"windows" or "linux": the kind of library this interpreter can load."""
    return "windows" if _IS_WINDOWS else "linux"


def _file_name(platform: str) -> str:
    return "QuarnDll.dll" if platform == "windows" else "libQuarnDll.so"


LIBRARY_NAME = _file_name(this_platform())
_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

_status = POINTER(c_int)        # int* status, written only on success
_bytes_in = c_char_p            # const unsigned char*, const char*: bytes objects pass unchanged
_bytes_out = POINTER(c_char)    # unsigned char*, char*: a buffer from create_string_buffer

# Export name -> (result type, argument types), in the header's order.
PROTOTYPES: dict[str, tuple] = {
    "OpenCom": (c_int, (c_int, c_int, c_int, c_int, c_uint)),
    "CloseCom": (c_int, (c_int,)),
    "XorCheck": (c_int, (_bytes_in, c_int)),
    "SendCommand": (c_int, (_bytes_in, c_int, c_int, _bytes_out)),
    "ReSet": (c_int, (_status, c_int)),
    "ClrPrtExpBuf": (c_int, (_status, c_int)),
    "ClrBuf": (c_int, (_status, c_int)),
    "ErasePrintDischarge310": (c_int, (c_int, c_int, c_int, _status, c_int)),
    "ErasePrintDischarge300": (c_int, (c_int, _status, c_int)),
    "PrintDischarge": (c_int, (c_int, _status, c_int)),
    "EraseDischarge": (c_int, (c_int, _status, c_int)),
    "DischargeCard": (c_int, (c_int, _status, c_int)),
    "CardFrontSide": (c_int, (_status, c_int)),
    "CardRearSide": (c_int, (_status, c_int)),
    "CancelInsertion": (c_int, (_status, c_int)),
    "CancelRemoval": (c_int, (_status, c_int)),
    "LEDBuzzerControl": (c_int, (_bytes_in, _status, c_int)),
    "ClrBtnEnableOrDisable": (c_int, (c_int, _status, c_int)),
    "Cleaning": (c_int, (_status, c_int)),
    "CommunicationSetting": (c_int, (c_int, c_int, _status, c_int)),
    "VariousSetting": (c_int, (c_int, c_int, _status, c_int)),
    "Read": (c_int, (c_int, _bytes_out, _status, c_int)),
    "RequestStatus": (c_int, (_bytes_out, _status, c_int)),
    "RequestROMStatus": (c_int, (_bytes_out, _status, c_int)),
    "RequestTransportCount": (c_int, (_bytes_out, _status, c_int)),
    "RequestPrintCount": (c_int, (_bytes_out, _status, c_int)),
    "SettingTrackBuf": (c_int, (c_int, _bytes_in, c_int, _status, c_int)),
    "WriteTrack": (c_int, (c_int, c_int, _status, c_int)),
    "SettingPrintChar": (c_int, (c_int, c_int, c_int, _bytes_in, _status, c_int)),
    "SettingInterImage": (c_int, (c_int, c_int, c_int, c_int, _status, c_int)),
    "SettingTwoByteExtnChar": (c_int, (c_int, c_int, _bytes_in, c_int, _status, c_int)),
    "SettingSingleByteExtnChar": (c_int, (c_int, c_int, _bytes_in, c_int, _status, c_int)),
    "SettingBarData": (c_int, (_bytes_in, c_int, _bytes_in, c_int, _status, c_int)),
    "SettingExternalImage": (c_int, (c_int, c_int, _bytes_in, _status, c_int)),
    "SettingExternalImageExpand": (c_int, (c_int, c_int, c_int, c_int, _bytes_in, _status, c_int)),
    "BCDToString": (c_int, (_bytes_in, c_int, _bytes_out)),
    "PImg": (c_int, ()),
}


class QuarnLibraryError(OSError):
    """The library is missing, or built for another bitness than this process."""


def process_bits() -> int:
    """32 or 64: the bitness of this interpreter, which a library must match."""
    return ctypes.sizeof(ctypes.c_void_p) * 8


def candidates(environ: Mapping[str, str] | None = None, package_dir: str = _PACKAGE_DIR) -> list[str]:
    """The paths load() tries, in order: the library this package carries,
    then QUARN_LIBRARY, then the plain name on the loader's search path."""
    environ = os.environ if environ is None else environ
    found = []
    bundled = os.path.join(package_dir, LIBRARY_NAME)
    if os.path.exists(bundled):
        found.append(bundled)
    configured = environ.get("QUARN_LIBRARY")
    if configured:
        found.append(configured)
    found.append(LIBRARY_NAME)
    return found


# The wheel that carries the library for a (platform, bits).
_WHEELS = {("windows", 32): "win32", ("windows", 64): "win_amd64", ("linux", 64): "linux_x86_64"}
_KINDS = {"windows": "a Windows DLL", "linux": "a Linux shared object"}


def _wanted(platform: str, bits: int) -> str:
    """What to install instead: the library this process can load."""
    wheel = _WHEELS.get((platform, bits))
    return f"the {wheel} wheel" if wheel else f"a {bits}-bit {_file_name(platform)}"


def check_bitness(path: str, bits: int | None = None, platform: str | None = None) -> None:
    """Raises QuarnLibraryError when the file at ``path`` is a library of
    another platform or bitness than the process (``platform`` and ``bits``,
    by default this interpreter's)."""
    bits = bits or process_bits()
    platform = platform or this_platform()
    built = _binary.describe(path)
    if built is None:
        return
    if built.platform != platform:
        raise QuarnLibraryError(
            f"{path} is {_KINDS[built.platform]} ({built.wheel_tag}) and this Python runs on {platform.capitalize()}, "
            f"which cannot load it: install {_wanted(platform, bits)}, or set QUARN_LIBRARY to a {_file_name(platform)}"
        )
    if built.bits != bits:
        raise QuarnLibraryError(
            f"{path} is a {built.bits}-bit library and this Python is a {bits}-bit process, "
            f"which cannot load it: install {_wanted(platform, bits)} or run a {built.bits}-bit Python"
        )


def library_path(
    environ: Mapping[str, str] | None = None,
    bits: int | None = None,
    package_dir: str = _PACKAGE_DIR,
    platform: str | None = None,
) -> str:
    """The library load() takes: the first candidate that is a file, checked
    for the process's platform and bitness; else the plain name for the
    system's loader."""
    environ = os.environ if environ is None else environ
    for path in candidates(environ, package_dir):
        if os.path.isfile(path):
            check_bitness(path, bits, platform)
            return path
        if path == environ.get("QUARN_LIBRARY"):
            raise QuarnLibraryError(f"QUARN_LIBRARY names {path}, which is not a file")
    return LIBRARY_NAME


def load(path: str | None = None) -> ctypes.CDLL:
    """Loads the library and sets the prototype of every export."""
    loader = ctypes.WinDLL if _IS_WINDOWS else ctypes.CDLL  # type: ignore[attr-defined]
    if path and os.path.isfile(path):
        check_bitness(path)
    chosen = path or library_path()
    try:
        lib = loader(chosen)
    except OSError as error:
        raise QuarnLibraryError(
            f"cannot load {chosen}: {error}. Install the quarndll wheel for this platform, "
            f"or set QUARN_LIBRARY to the path of {LIBRARY_NAME}"
        ) from error
    for name, (restype, argtypes) in PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


_shared: ctypes.CDLL | None = None


def library() -> ctypes.CDLL:
    """The library loaded once per process; its one port object is shared."""
    global _shared
    if _shared is None:
        _shared = load()
    return _shared
