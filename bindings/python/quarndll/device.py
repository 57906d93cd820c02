"""QuarnDevice: the library's exports as methods of one open port."""
from __future__ import annotations

import ctypes
import math
import os
import re
import sys
from ctypes import byref, c_int
from types import TracebackType
from typing import Callable, NamedTuple

from . import _native
from .result_codes import QuarnError, ResultCode, is_result_code

# SendCommand copies up to 510 payload bytes; the queries hand over at most
# that much data. One size for both keeps every buffer large enough.
REPLY_SIZE = 510
EXTERNAL_IMAGE_LINE = 80
STX, ETX = 0x02, 0x03

# OpenCom's parity and stop-bit values, as Windows' DCB numbers them.
PARITY_NONE, PARITY_ODD, PARITY_EVEN, PARITY_MARK, PARITY_SPACE = 0, 1, 2, 3, 4
ONE_STOP_BIT, ONE_AND_HALF_STOP_BITS, TWO_STOP_BITS = 0, 1, 2
# The port numbers the library opens: COM0 to COM10.
FIRST_PORT, LAST_PORT = 0, 10

# Timeouts are whole milliseconds, the library's unit. The annotation names
# the unit wherever help() shows a timeout.
Milliseconds = int
# The least timeout accepted: a reply that is not in at the first read waits
# out a 50 ms gathering pause, so a shorter timeout fails every exchange but
# the fastest. Values that small are mostly seconds meant as milliseconds.
SHORTEST_TIMEOUT_MS = 50
LONGEST_TIMEOUT_MS = 2**31 - 1  # the library's signed 32-bit timeout
_COM_NAME = re.compile(r"(?:COM)?(\d+)", re.IGNORECASE)  # "COM1", "com1" or "1"


class QueryReply(NamedTuple):
    """What a data query hands back: the status byte and the data bytes."""

    status: int
    data: bytes


def _text(value: str | bytes, what: str) -> bytes:
    """The bytes of a NUL-terminated argument. Text is ASCII, one byte per
    character; bytes go out unchanged. A NUL inside would cut it short."""
    if isinstance(value, str):
        for index, char in enumerate(value):
            if ord(char) > 0x7F:
                raise ValueError(
                    f"{what} must be ASCII: {char!r} (U+{ord(char):04X}) at index {index} is not; "
                    f"pass bytes to send the device's own codes"
                )
        raw = value.encode("ascii")
    else:
        raw = bytes(value)
    if b"\0" in raw:
        raise ValueError(f"{what} must not contain a NUL byte")
    return raw


def _milliseconds(value: object, what: str = "timeout") -> int:
    """``value`` as a timeout in whole milliseconds, or a ValueError (TypeError
    for what is no number) that names the unit."""
    if isinstance(value, float):
        hint = f": for {value:g} s pass {what}={round(value * 1000)}" if math.isfinite(value) else ""
        raise ValueError(f"{what} is a whole number of milliseconds, not {value!r}{hint}")
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} is a whole number of milliseconds, not {type(value).__name__} {value!r}")
    if value < SHORTEST_TIMEOUT_MS:
        hint = f": for {value} s pass {what}={value * 1000}" if value > 0 else ""
        raise ValueError(
            f"{what}={value} is in milliseconds, and an exchange may take {SHORTEST_TIMEOUT_MS} ms or more{hint}"
        )
    if value > LONGEST_TIMEOUT_MS:
        raise ValueError(f"{what}={value} milliseconds is more than the library takes ({LONGEST_TIMEOUT_MS})")
    return value


def _port_number(port: object) -> int:
    """The number of COM<n> from ``n``, the name "COM<n>" or the digits alone."""
    if isinstance(port, str):
        named = _COM_NAME.fullmatch(port.strip())
        if not named:
            raise ValueError(f"port {port!r} is no COM port: pass its number or its name, as 1 or \"COM1\"")
        return int(named.group(1))
    if isinstance(port, bool) or not isinstance(port, int):
        raise TypeError(f"port is a COM port's number or name (1 or \"COM1\"), not {type(port).__name__} {port!r}")
    return port


def _device_path(port: int) -> str | None:
    """Where the POSIX library looks for COM<port>: QUARN_COM<port>, else /dev/ttyS<port-1>."""
    if sys.platform == "win32":
        return None
    configured = os.environ.get(f"QUARN_COM{port}")
    if configured:
        return configured
    return f"/dev/ttyS{port - 1}" if port >= 1 else None


def _open_failure(port: int) -> str:
    """Why OpenCom(port) may have failed, as far as the binding can tell."""
    reason = f"cannot open COM{port} (OpenCom returned -1)"
    if not FIRST_PORT <= port <= LAST_PORT:
        return reason + f": the library's ports run from {FIRST_PORT} to {LAST_PORT}"
    path = _device_path(port)
    if path is None:
        return reason + ": the port does not exist, another program holds it, or it refuses the settings"
    if not os.path.exists(path):
        return reason + f": {path} does not exist (set QUARN_COM{port} to the serial device)"
    if not os.access(path, os.R_OK | os.W_OK):
        return reason + f": no permission to read and write {path}"
    return reason + f": {path} is held by another program or refuses the settings"


def _check(result: int) -> int:
    if is_result_code(result):
        raise QuarnError(result)
    return result


def xor_check(data: bytes, library: ctypes.CDLL | None = None) -> int:
    """The block check (XOR) of ``data``."""
    lib = library or _native.library()
    raw = bytes(data)
    return lib.XorCheck(raw, len(raw)) & 0xFF


def make_frame(command_code: int, parameters: bytes = b"", library: ctypes.CDLL | None = None) -> bytes:
    """A command frame for send_command: STX, code, parameters, ETX, BCC."""
    body = bytes([command_code & 0xFF]) + bytes(parameters) + bytes([ETX])
    return bytes([STX]) + body + bytes([xor_check(body, library)])


def bcd_to_string(data: bytes, library: ctypes.CDLL | None = None) -> str:
    """``data`` as hexadecimal text, two uppercase characters per byte."""
    lib = library or _native.library()
    raw = bytes(data)
    out = ctypes.create_string_buffer(max(1, 2 * len(raw)))
    count = lib.BCDToString(raw, len(raw), out)
    return out.raw[:count].decode("ascii")


class QuarnDevice:
    """One device on COM<port>, opened by the constructor and closed by close()
    or at the end of a with-block. ``port`` runs from 0 to 10, as a number or
    a name (1 or "COM1"); ``parity`` and ``stop_bits`` take PARITY_* and
    *_STOP_BIT(S) (ports 3 to 10 run 8N1 whatever they say).

    ``timeout`` is in milliseconds (an int from 50 up), for each call: 5000
    waits 5 s for the device. A float, or a value under 50 ms, raises
    ValueError, since it is mostly seconds meant as milliseconds.

    Every command returns the device's status byte (-128 to 127), every query
    a QueryReply; a result code raises QuarnError. The library holds one port
    per process, so one QuarnDevice is open at a time.
    """

    # The device that holds the library's one port, if any.
    _holder: QuarnDevice | None = None

    def __init__(
        self,
        port: int | str = 1,
        *,
        byte_size: int = 8,
        stop_bits: int = ONE_STOP_BIT,
        parity: int = PARITY_EVEN,
        baud_rate: int = 9600,
        timeout: Milliseconds = 5000,
        library: ctypes.CDLL | None = None,
    ) -> None:
        """Opens COM<port>; ``timeout`` is in milliseconds, for each call."""
        self.port = _port_number(port)
        self.byte_size = byte_size
        self.stop_bits = stop_bits
        self.parity = parity
        self.baud_rate = baud_rate
        self.timeout = timeout
        self._lib = library or _native.library()
        self._open = False
        self.open()

    # --- port -------------------------------------------------------------

    @property
    def timeout(self) -> Milliseconds:
        """The time each call may take, in milliseconds (50 or more)."""
        return self._timeout

    @timeout.setter
    def timeout(self, value: Milliseconds) -> None:
        self._timeout = _milliseconds(value)

    @property
    def is_open(self) -> bool:
        """Whether the port is open."""
        return self._open

    def open(self) -> QuarnDevice:
        """Opens the port again after close(); raises QuarnError with the reason."""
        if self._open:
            return self
        holder = QuarnDevice._holder
        if holder is not None:
            raise QuarnError(
                ResultCode.LINK_ERR_PORT,
                f"cannot open COM{self.port}: COM{holder.port} is still open, and the library holds "
                f"one port per process; close that QuarnDevice first",
            )
        if self._lib.OpenCom(self.port, self.byte_size, self.stop_bits, self.parity, self.baud_rate) != 0:
            raise QuarnError(ResultCode.LINK_ERR_PORT, _open_failure(self.port))
        self._open = True
        QuarnDevice._holder = self
        return self

    def close(self) -> None:
        """Closes the port; closing a closed device does nothing."""
        if self._open:
            self._lib.CloseCom(self.port)
            self._open = False
            QuarnDevice._holder = None

    def __enter__(self) -> QuarnDevice:
        return self.open()

    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc: BaseException | None,
        traceback: TracebackType | None,
    ) -> None:
        self.close()

    # --- call shapes ------------------------------------------------------

    def _ensure_open(self) -> None:
        if not self._open:
            raise QuarnError(ResultCode.LINK_ERR_PORT, f"COM{self.port} is closed")

    def _command(self, function: Callable[..., int], *args: object) -> int:
        self._ensure_open()
        status = c_int()
        _check(function(*args, byref(status), self.timeout))
        return status.value

    def _query(self, function: Callable[..., int], *args: object) -> QueryReply:
        self._ensure_open()
        data = ctypes.create_string_buffer(REPLY_SIZE)
        status = c_int()
        count = _check(function(*args, data, byref(status), self.timeout))
        return QueryReply(status.value, data.raw[:count])

    # --- link -------------------------------------------------------------

    def send_command(self, frame: bytes) -> bytes:
        """Runs one exchange with a prepared frame; returns the reply payload."""
        self._ensure_open()
        raw = bytes(frame)
        reply = ctypes.create_string_buffer(REPLY_SIZE)
        count = self._lib.SendCommand(raw, len(raw), self.timeout, reply)
        if count == ResultCode.LINK_DONE:
            return b""
        return reply.raw[:_check(count)]

    # --- fixed-frame commands ---------------------------------------------

    def reset(self) -> int:
        """Resets the device (ReSet); returns its status byte."""
        return self._command(self._lib.ReSet)

    def clr_prt_exp_buf(self) -> int:
        """Clears the print and expansion buffers (ClrPrtExpBuf); returns the status byte."""
        return self._command(self._lib.ClrPrtExpBuf)

    def clr_buf(self) -> int:
        """Clears the device's buffers (ClrBuf); returns the status byte."""
        return self._command(self._lib.ClrBuf)

    def erase_print_discharge_310(self, flag1: int, flag2: int, flag3: int) -> int:
        """Erases, prints and discharges the card, with three flags (ErasePrintDischarge310)."""
        return self._command(self._lib.ErasePrintDischarge310, flag1, flag2, flag3)

    def erase_print_discharge_300(self, flag: int) -> int:
        """Erases, prints and discharges the card, with one flag (ErasePrintDischarge300); returns the status byte."""
        return self._command(self._lib.ErasePrintDischarge300, flag)

    def print_discharge(self, flag: int) -> int:
        """Prints and discharges the card (PrintDischarge); returns the status byte."""
        return self._command(self._lib.PrintDischarge, flag)

    def erase_discharge(self, flag: int) -> int:
        """Erases and discharges the card (EraseDischarge); returns the status byte."""
        return self._command(self._lib.EraseDischarge, flag)

    def discharge_card(self, flag: int) -> int:
        """Discharges the card (DischargeCard); returns the status byte."""
        return self._command(self._lib.DischargeCard, flag)

    def card_front_side(self) -> int:
        """Takes the card in on its front side (CardFrontSide); returns the status byte."""
        return self._command(self._lib.CardFrontSide)

    def card_rear_side(self) -> int:
        """Takes the card in on its rear side (CardRearSide); returns the status byte."""
        return self._command(self._lib.CardRearSide)

    def cancel_insertion(self) -> int:
        """Cancels a card insertion (CancelInsertion); returns the status byte."""
        return self._command(self._lib.CancelInsertion)

    def cancel_removal(self) -> int:
        """Cancels a card removal (CancelRemoval); returns the status byte."""
        return self._command(self._lib.CancelRemoval)

    def led_buzzer_control(self, pattern: str | bytes) -> int:
        """Drives the LED and buzzer with an ASCII ``pattern`` (LEDBuzzerControl); returns the status byte."""
        return self._command(self._lib.LEDBuzzerControl, _text(pattern, "pattern"))

    def clr_btn_enable_or_disable(self, flag: int) -> int:
        """Enables or disables the clear button (ClrBtnEnableOrDisable); returns the status byte."""
        return self._command(self._lib.ClrBtnEnableOrDisable, flag)

    def cleaning(self) -> int:
        """Cleans the device (Cleaning); returns the status byte."""
        return self._command(self._lib.Cleaning)

    def communication_setting(self, setting1: int, setting2: int) -> int:
        """Sends two communication setting bytes (CommunicationSetting); returns the status byte."""
        return self._command(self._lib.CommunicationSetting, setting1, setting2)

    def various_setting(self, setting1: int, setting2: int) -> int:
        """Sends two setting bytes (VariousSetting); returns the status byte."""
        return self._command(self._lib.VariousSetting, setting1, setting2)

    # --- data queries -----------------------------------------------------

    def read(self, command_code: int) -> QueryReply:
        """Sends ``command_code`` without parameters (Read); returns the status byte and the reply data."""
        return self._query(self._lib.Read, command_code)

    def request_status(self) -> QueryReply:
        """Asks for the device's status (RequestStatus); ``data[0]`` is '1' while a card is inside."""
        return self._query(self._lib.RequestStatus)

    def request_rom_status(self) -> QueryReply:
        """Asks for the ROM version (RequestROMStatus); returns the status byte and the version text."""
        return self._query(self._lib.RequestROMStatus)

    def request_transport_count(self) -> QueryReply:
        """Asks for the card transport counter (RequestTransportCount), handed over as it came."""
        return self._query(self._lib.RequestTransportCount)

    def request_print_count(self) -> QueryReply:
        """Asks for the print counter (RequestPrintCount), handed over as it came."""
        return self._query(self._lib.RequestPrintCount)

    # --- magnetic tracks --------------------------------------------------

    def setting_track_buf(self, command_code: int, track_data: bytes) -> int:
        """Fills the magnetic track buffer of ``command_code`` with ``track_data`` (SettingTrackBuf)."""
        raw = bytes(track_data)
        return self._command(self._lib.SettingTrackBuf, command_code, raw, len(raw))

    def write_track(self, command_code: int, track_selection: int) -> int:
        """Has the tracks chosen by ``track_selection`` written (WriteTrack); returns the status byte."""
        return self._command(self._lib.WriteTrack, command_code, track_selection)

    # --- print layout -----------------------------------------------------

    def setting_print_char(self, direction: int, x: int, y: int, text: str | bytes) -> int:
        """Lays out ASCII ``text`` at (x, y) in ``direction`` (SettingPrintChar); returns the status byte."""
        return self._command(self._lib.SettingPrintChar, direction, x, y, _text(text, "text"))

    def setting_inter_image(self, direction: int, x: int, y: int, image_number: int) -> int:
        """Lays out the device's image ``image_number`` at (x, y) (SettingInterImage)."""
        return self._command(self._lib.SettingInterImage, direction, x, y, image_number)

    def setting_two_byte_extn_char(self, char_kind: int, char_code: int, pattern: bytes) -> int:
        """Defines a two-byte extension character from ``pattern`` (SettingTwoByteExtnChar)."""
        raw = bytes(pattern)
        return self._command(self._lib.SettingTwoByteExtnChar, char_kind, char_code, raw, len(raw))

    def setting_single_byte_extn_char(self, char_kind: int, char_code: int, pattern: bytes) -> int:
        """Defines a single-byte extension character from ``pattern`` (SettingSingleByteExtnChar)."""
        raw = bytes(pattern)
        return self._command(self._lib.SettingSingleByteExtnChar, char_kind, char_code, raw, len(raw))

    def setting_bar_data(self, first_part: bytes, second_part: bytes) -> int:
        """Lays out a bar code from its two parts (SettingBarData); returns the status byte."""
        first, second = bytes(first_part), bytes(second_part)
        return self._command(self._lib.SettingBarData, first, len(first), second, len(second))

    # --- external images --------------------------------------------------

    def setting_external_image(self, first_number: int, second_number: int, line_data: bytes) -> int:
        """Sends one image line; the library reads exactly 80 bytes of it."""
        raw = bytes(line_data)
        if len(raw) != EXTERNAL_IMAGE_LINE:
            raise ValueError(f"line_data must hold {EXTERNAL_IMAGE_LINE} bytes, not {len(raw)}")
        return self._command(self._lib.SettingExternalImage, first_number, second_number, raw)

    def setting_external_image_expand(self, x: int, y: int, option: int, data: bytes) -> int:
        """Sends external image data placed at (x, y) with ``option`` (SettingExternalImageExpand)."""
        raw = bytes(data)
        return self._command(self._lib.SettingExternalImageExpand, x, y, option, len(raw), raw)

    def pimg(self) -> int:
        """Sends the image file "d:/45.bmp" line by line; 0 when it closed cleanly, -1 otherwise."""
        self._ensure_open()
        return self._lib.PImg()
