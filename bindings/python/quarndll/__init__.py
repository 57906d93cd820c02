"""Python binding of QuarnDll, the card printer/encoder library.

    from quarndll import QuarnDevice
    with QuarnDevice(port=1) as dev:
        status = dev.card_front_side()
"""
from ._native import LIBRARY_NAME, PROTOTYPES, library, library_path, load
from .device import QuarnDevice, QueryReply, bcd_to_string, make_frame, xor_check
from .result_codes import QuarnError, ResultCode, is_result_code

__all__ = [
    "LIBRARY_NAME",
    "PROTOTYPES",
    "QuarnDevice",
    "QuarnError",
    "QueryReply",
    "ResultCode",
    "bcd_to_string",
    "is_result_code",
    "library",
    "library_path",
    "load",
    "make_frame",
    "xor_check",
]
