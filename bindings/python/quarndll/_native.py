"""Loads the QuarnDll library and gives every export its C prototype.

The library is found through the environment variable QUARN_LIBRARY (a
path), else beside this package, else by its plain name on the loader's
search path. On Windows the exports use the stdcall convention, so the
library is loaded as a WinDLL; elsewhere as a CDLL.
"""
from __future__ import annotations

import ctypes
import os
import sys
from ctypes import POINTER, c_char, c_char_p, c_int, c_uint

_IS_WINDOWS = sys.platform == "win32"
LIBRARY_NAME = "QuarnDll.dll" if _IS_WINDOWS else "libQuarnDll.so"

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


def library_path() -> str:
    """Where load() looks for the library when no path is given."""
    configured = os.environ.get("QUARN_LIBRARY")
    if configured:
        return configured
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)
    return beside if os.path.exists(beside) else LIBRARY_NAME


def load(path: str | None = None) -> ctypes.CDLL:
    """Loads the library and sets the prototype of every export."""
    loader = ctypes.WinDLL if _IS_WINDOWS else ctypes.CDLL  # type: ignore[attr-defined]
    lib = loader(path or library_path())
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
