"""Python binding of QuarnDll, the card printer/encoder library.

    from quarndll import QuarnDevice
    with QuarnDevice(port="COM1", timeout=5000) as dev:   # timeout in milliseconds
        status = dev.card_front_side()
"""
from ._native import LIBRARY_NAME, PROTOTYPES, QuarnLibraryError, library, library_path, load, process_bits
from .device import (
    FIRST_PORT,
    LAST_PORT,
    LONGEST_TIMEOUT_MS,
    ONE_AND_HALF_STOP_BITS,
    ONE_STOP_BIT,
    PARITY_EVEN,
    PARITY_MARK,
    PARITY_NONE,
    PARITY_ODD,
    PARITY_SPACE,
    SHORTEST_TIMEOUT_MS,
    TWO_STOP_BITS,
    Milliseconds,
    QuarnDevice,
    QueryReply,
    bcd_to_string,
    make_frame,
    xor_check,
)
from .result_codes import QuarnError, ResultCode, is_result_code

try:
    # Written by the package build from the library's version.
    from ._version import __version__
except ImportError:  # a source checkout, not an installed package
    __version__ = "0+source"

__all__ = [
    "FIRST_PORT",
    "LAST_PORT",
    "LIBRARY_NAME",
    "LONGEST_TIMEOUT_MS",
    "ONE_AND_HALF_STOP_BITS",
    "ONE_STOP_BIT",
    "PARITY_EVEN",
    "PARITY_MARK",
    "PARITY_NONE",
    "PARITY_ODD",
    "PARITY_SPACE",
    "SHORTEST_TIMEOUT_MS",
    "TWO_STOP_BITS",
    "PROTOTYPES",
    "Milliseconds",
    "QuarnDevice",
    "QuarnError",
    "QuarnLibraryError",
    "QueryReply",
    "ResultCode",
    "__version__",
    "bcd_to_string",
    "is_result_code",
    "library",
    "library_path",
    "load",
    "make_frame",
    "process_bits",
    "xor_check",
]
