"""The library's result codes and the exception that carries one."""
from __future__ import annotations

import enum


class ResultCode(enum.IntEnum):
    """Result codes of QuarnDll; every one is 0x9000 or more."""

    LINK_DONE = 0x9000
    LINK_ERR_PORT = 0x9080
    LINK_ERR_TIMEOUT = 0x9081
    LINK_ERR_RETRY = 0x9082
    LINK_ERR_DLE = 0x9083
    CMD_ERR_REPLY = 0x9084
    CMD_ERR_DIRECTION = 0x9085
    CMD_ERR_X = 0x9086
    CMD_ERR_Y = 0x9087
    CMD_ERR_IMAGE_NO = 0x9088
    CMD_ERR_PARAM1 = 0x9089
    CMD_ERR_PARAM2 = 0x908A
    CMD_ERR_PARAM3 = 0x908B
    CMD_ERR_CHAR_KIND = 0x908C
    CMD_ERR_CHAR_CODE = 0x908D
    CMD_ERR_TRACK = 0x908E
    CMD_ERR_LED_PATTERN = 0x908F
    CMD_ERR_LENGTH = 0x9090

    @property
    def message(self) -> str:
        return _MESSAGES[self]


_MESSAGES = {
    ResultCode.LINK_DONE: "the device acknowledged the frame and its reply carried no data",
    ResultCode.LINK_ERR_PORT: "the port is not open or usable, or a write to it failed",
    ResultCode.LINK_ERR_TIMEOUT: "no answer from the device within the timeout",
    ResultCode.LINK_ERR_RETRY: "the device refused the frame five times, or five replies in a row were corrupt",
    ResultCode.LINK_ERR_DLE: "the device answered DLE and ended the exchange",
    ResultCode.CMD_ERR_REPLY: "the reply is shorter than 2 bytes or does not echo the command code",
    ResultCode.CMD_ERR_DIRECTION: "the print direction is outside 0 to 3",
    ResultCode.CMD_ERR_X: "the first coordinate is out of range",
    ResultCode.CMD_ERR_Y: "the second coordinate is out of range",
    ResultCode.CMD_ERR_IMAGE_NO: "the stored-image number is outside 0 to 1999",
    ResultCode.CMD_ERR_PARAM1: "the first flag is not 0 or 1",
    ResultCode.CMD_ERR_PARAM2: "the second flag is not 0 or 1",
    ResultCode.CMD_ERR_PARAM3: "the third flag is not 0 or 1",
    ResultCode.CMD_ERR_CHAR_KIND: "the external-character kind is not 0 or 1",
    ResultCode.CMD_ERR_CHAR_CODE: "the external-character code is outside 0 to 15",
    ResultCode.CMD_ERR_TRACK: "the track selection is outside 1 to 7",
    ResultCode.CMD_ERR_LED_PATTERN: "the LED/buzzer pattern is not exactly 3 characters",
    ResultCode.CMD_ERR_LENGTH: "a length argument is negative or exceeds what one frame can carry",
}

FIRST_RESULT_CODE = 0x9000


def is_result_code(value: int) -> bool:
    """True for a library result, False for a data count or the 0 of success."""
    return value >= FIRST_RESULT_CODE


class QuarnError(OSError):
    """A call ended with a result code instead of a status or data. An
    OSError, as the serial port's own errors are (pyserial's
    SerialException), so one ``except OSError`` catches both.

    ``code`` is the raw value; ``name`` its name ("LINK_ERR_TIMEOUT"), or the
    value in hexadecimal for a value the binding does not know.
    """

    def __init__(self, code: int, detail: str | None = None) -> None:
        self.code = int(code)
        try:
            known = ResultCode(self.code)
            self.name = known.name
            message = known.message
        except ValueError:
            self.name = f"0x{self.code:04X}"
            message = "unknown result code"
        self.detail = detail or message
        super().__init__(f"{self.name} (0x{self.code:04X}): {self.detail}")
