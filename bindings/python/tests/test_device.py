"""QuarnDevice against the device simulator over a pseudo-terminal."""
from __future__ import annotations

import ctypes
import functools
import inspect
import operator
import os
import pydoc
import tempfile
import unittest

import quarndll
from quarndll import QuarnDevice, QuarnError, QueryReply, ResultCode, make_frame

from .simulator import Simulator, needs_simulator

PORT = 1          # the well-behaved simulator
FAULTY_PORT = 2   # a simulator started per test with a misbehaviour
TIMEOUT_MS = 2000

def frame(code: int, params: bytes = b"") -> bytes:
    """The command frame as the device must receive it."""
    body = bytes([code]) + params + b"\x03"
    return b"\x02" + body + bytes([functools.reduce(operator.xor, body, 0)])


PATTERN = bytes(range(32))
LINE = b"0" * 80

# Every wrapper method, with arguments, and the frame it must put on the line:
# it shows each argument reaching its place in the right export.
EVERY_CALL = [
    ("reset", (), frame(0x5F)),
    ("clr_prt_exp_buf", (), frame(0x40)),
    ("clr_buf", (), frame(0x49)),
    ("erase_print_discharge_310", (1, 0, 1), frame(0x46, b"1,0,1")),
    ("erase_print_discharge_300", (1,), frame(0x46, b"1")),
    ("print_discharge", (0,), frame(0x47, b"0")),
    ("erase_discharge", (1,), frame(0x48, b"1")),
    ("discharge_card", (0,), frame(0x50, b"0")),
    ("card_front_side", (), frame(0x53)),
    ("card_rear_side", (), frame(0x51)),
    ("cancel_insertion", (), frame(0x54)),
    ("cancel_removal", (), frame(0x55)),
    ("led_buzzer_control", ("012",), frame(0x5A, b"012")),
    ("led_buzzer_control", (b"\x30\xb1\x32",), frame(0x5A, b"\x30\xb1\x32")),
    ("clr_btn_enable_or_disable", (1,), frame(0x5B, b"1")),
    ("cleaning", (), frame(0x52)),
    ("communication_setting", (0x12, 0x34), frame(0x90, b"\x12\x34")),
    ("various_setting", (0x112, 0x34), frame(0x91, b"\x12\x34")),
    ("read", (0x158,), frame(0x58)),
    ("request_status", (), frame(0x59)),
    ("request_rom_status", (), frame(0x58)),
    ("request_transport_count", (), frame(0x95)),
    ("request_print_count", (), frame(0x96)),
    ("setting_track_buf", (0x31, b"ABC"), frame(0x31, b"ABC")),
    ("write_track", (0x41, 7), frame(0x41, b"7")),
    ("setting_print_char", (1, 25, 300, "AB"), frame(0x41, b"1,25,300,AB")),
    ("setting_inter_image", (3, 479, 319, 1999), frame(0x42, b"3,479,319,1999")),
    ("setting_two_byte_extn_char", (1, 15, PATTERN), frame(0x44, b"1,P," + PATTERN)),
    ("setting_single_byte_extn_char", (0, 3, b"\x02\x03,"), frame(0x45, b"0,3,\x02\x03,")),
    ("setting_bar_data", (b"12345", b"\x00\xff"), frame(0x4E, b"12345,\x00\xff")),
    ("setting_external_image", (12, 3, LINE), frame(0x43, b"12,3," + LINE)),
    ("setting_external_image_expand", (100, 5, 0x31, b"\xaa\x55"), frame(0x4D, b"100,5,1,\xaa\x55")),
]

# Calls that the library refuses before sending, with the code they raise.
ARGUMENT_ERRORS = [
    ("erase_print_discharge_310", (0, 2, 5), ResultCode.CMD_ERR_PARAM2),
    ("erase_print_discharge_310", (-1, 0, 0), ResultCode.CMD_ERR_PARAM1),
    ("print_discharge", (2,), ResultCode.CMD_ERR_PARAM1),
    ("led_buzzer_control", ("12",), ResultCode.CMD_ERR_LED_PATTERN),
    ("led_buzzer_control", ("1234",), ResultCode.CMD_ERR_LED_PATTERN),
    ("write_track", (0x41, 8), ResultCode.CMD_ERR_TRACK),
    ("setting_track_buf", (0x31, bytes(73)), ResultCode.CMD_ERR_LENGTH),
    ("setting_print_char", (4, -5, 0, "A"), ResultCode.CMD_ERR_DIRECTION),
    ("setting_print_char", (0, 320, 0, "A"), ResultCode.CMD_ERR_X),
    ("setting_inter_image", (1, 479, 320, 0), ResultCode.CMD_ERR_Y),
    ("setting_inter_image", (0, 0, 0, 2000), ResultCode.CMD_ERR_IMAGE_NO),
    ("setting_two_byte_extn_char", (2, 16, b""), ResultCode.CMD_ERR_CHAR_KIND),
    ("setting_single_byte_extn_char", (0, 16, b""), ResultCode.CMD_ERR_CHAR_CODE),
    ("setting_bar_data", (bytes(80), bytes(4)), ResultCode.CMD_ERR_LENGTH),
    ("setting_external_image_expand", (480, 0, 0, b""), ResultCode.CMD_ERR_X),
]


def device(port: int = PORT, timeout: int = TIMEOUT_MS) -> QuarnDevice:
    return QuarnDevice(port=port, timeout=timeout)


@needs_simulator
class DeviceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.sim = Simulator(PORT)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.sim.stop()

    def test_card_cycle(self) -> None:
        with device() as dev:
            self.assertTrue(dev.is_open)
            printed = int(dev.request_print_count().data)
            self.assertEqual(dev.card_front_side(), 0)
            self.assertEqual(dev.request_status().data[:1], b"1")  # card inside
            self.assertEqual(dev.setting_print_char(0, 10, 20, "NAME"), 0)
            self.assertEqual(dev.erase_print_discharge_310(1, 1, 0), 0)
            reply = dev.request_status()
            self.assertEqual((reply.status, reply.data[:1]), (0, b"0"))  # card out
            self.assertEqual(int(dev.request_print_count().data), printed + 1)
        self.assertFalse(dev.is_open)

    def test_every_call_puts_its_frame_on_the_line(self) -> None:
        with device() as dev:
            for name, args, expected in EVERY_CALL:
                with self.subTest(name, args=args):
                    before = len(self.sim.host_frames())
                    result = getattr(dev, name)(*args)
                    if isinstance(result, QueryReply):
                        self.assertEqual(result.status, 0)
                    else:
                        self.assertEqual(result, 0)
                    traced = self.sim.host_frames()[before:]
                    self.assertEqual(len(traced), 1, traced)
                    self.assertTrue(traced[0].matches(expected), f"{traced[0]} is not {expected!r}")

    def test_send_command_with_a_frame_of_its_own(self) -> None:
        with device() as dev:
            reply = dev.send_command(make_frame(0x53))
            self.assertEqual(reply[:2], b"\x53\x00")

    def test_argument_errors_raise_their_code(self) -> None:
        with device() as dev:
            for name, args, code in ARGUMENT_ERRORS:
                with self.subTest(name, args=args):
                    with self.assertRaises(QuarnError) as caught:
                        getattr(dev, name)(*args)
                    self.assertEqual((caught.exception.code, caught.exception.name), (code, code.name))
            self.assertEqual(dev.card_front_side(), 0)  # the port is still usable

    def test_binding_refuses_what_the_library_would_misread(self) -> None:
        with device() as dev:
            with self.assertRaises(ValueError):
                dev.setting_external_image(0, 0, b"0" * 79)
            with self.assertRaises(ValueError):
                dev.setting_print_char(0, 0, 0, "A\0B")

    def test_text_is_ascii_and_an_other_character_is_named(self) -> None:
        cases = [
            ("setting_print_char", (0, 0, 0, "caf\u00e9"), "'\u00e9' (U+00E9) at index 3"),
            ("setting_print_char", (0, 0, 0, "\u20ac5"), "'\u20ac' (U+20AC) at index 0"),
            ("led_buzzer_control", ("0\u00b11",), "'\u00b1' (U+00B1) at index 1"),
        ]
        with device() as dev:
            before = len(self.sim.host_frames())
            for name, args, named in cases:
                with self.subTest(name, args=args):
                    with self.assertRaises(ValueError) as caught:
                        getattr(dev, name)(*args)
                    self.assertIn(named, str(caught.exception))
            self.assertEqual(len(self.sim.host_frames()), before)  # nothing was sent

    def test_a_port_by_name_and_a_timeout_set_later(self) -> None:
        for name in ("com1", "1"):
            with self.subTest(name), QuarnDevice(name, timeout=TIMEOUT_MS) as dev:
                self.assertEqual((dev.port, dev.card_front_side()), (PORT, 0))
        with QuarnDevice("COM1", timeout=TIMEOUT_MS) as dev:
            self.assertEqual(dev.port, PORT)
            self.assertEqual(dev.card_front_side(), 0)
            with self.assertRaises(ValueError):
                dev.timeout = 0.5
            self.assertEqual(dev.timeout, TIMEOUT_MS)
            dev.timeout = 1500
            self.assertEqual(dev.request_status().status, 0)

    def test_a_closed_device_refuses_calls(self) -> None:
        dev = device()
        dev.close()
        with self.assertRaises(QuarnError) as caught:
            dev.card_front_side()
        self.assertEqual(caught.exception.name, "LINK_ERR_PORT")
        self.assertIn("COM1 is closed", str(caught.exception))
        status = ctypes.c_int(77)
        self.assertEqual(quarndll.library().CardFrontSide(ctypes.byref(status), 100), ResultCode.LINK_ERR_PORT)
        self.assertEqual(dev.open().card_front_side(), 0)
        dev.close()

    def test_one_port_at_a_time(self) -> None:
        with device():
            with self.assertRaises(QuarnError) as caught:
                device(FAULTY_PORT)
            self.assertEqual(caught.exception.code, ResultCode.LINK_ERR_PORT)
            self.assertIn("COM1 is still open", str(caught.exception))
        with device() as again:  # the with-block closed the port
            self.assertEqual(again.card_rear_side(), 0)

    def test_open_failure_names_the_device(self) -> None:
        missing = os.path.join(tempfile.gettempdir(), "quarn-no-such-port")
        os.environ["QUARN_COM5"] = missing
        try:
            with self.assertRaises(QuarnError) as caught:
                device(5)
        finally:
            del os.environ["QUARN_COM5"]
        self.assertEqual(caught.exception.code, ResultCode.LINK_ERR_PORT)
        self.assertIn(f"cannot open COM5 (OpenCom returned -1): {missing} does not exist", str(caught.exception))
        with device() as dev:  # the failure left nothing open
            self.assertEqual(dev.card_front_side(), 0)

    def test_a_port_out_of_range_is_named_as_such(self) -> None:
        for port in (-1, 11, 0x10B):  # 0x10B would open COM11 of its low byte
            with self.subTest(port), self.assertRaises(OSError) as caught:
                device(port)
            self.assertIsInstance(caught.exception, QuarnError)
            self.assertIn("ports run from 0 to 10", str(caught.exception))

    def test_open_names_the_line_format_by_constant(self) -> None:
        self.assertEqual((quarndll.PARITY_NONE, quarndll.PARITY_ODD, quarndll.PARITY_EVEN), (0, 1, 2))
        self.assertEqual((quarndll.ONE_STOP_BIT, quarndll.TWO_STOP_BITS), (0, 2))
        with QuarnDevice(PORT, parity=quarndll.PARITY_NONE, stop_bits=quarndll.ONE_STOP_BIT,
                         timeout=TIMEOUT_MS) as dev:
            self.assertEqual(dev.card_front_side(), 0)

    def test_image_file_is_sent(self) -> None:
        previous = os.getcwd()
        with tempfile.TemporaryDirectory() as folder:
            os.chdir(folder)
            try:
                with device() as dev:
                    self.assertEqual(dev.pimg(), -1)  # no file to send
                    os.mkdir("d:")
                    with open(os.path.join("d:", "45.bmp"), "wb") as image:
                        image.write(bytes(range(100)))
                    before = len(self.sim.host_frames())
                    self.assertEqual(dev.pimg(), 0)
            finally:
                os.chdir(previous)
        lines = self.sim.host_frames()[before:]
        self.assertEqual(len(lines), 3)
        first = frame(0x43, b"/,0," + bytes(range(40)).hex().upper().encode())
        self.assertTrue(lines[0].matches(first), lines[0])


@needs_simulator
class FaultyDeviceTest(unittest.TestCase):
    """Link failures, each from a simulator told to misbehave."""

    def expect(self, flag: str, code: ResultCode, timeout: int = TIMEOUT_MS) -> None:
        with Simulator(FAULTY_PORT, flag), device(FAULTY_PORT, timeout) as dev:
            with self.assertRaises(QuarnError) as caught:
                dev.card_front_side()
            self.assertEqual(caught.exception.name, code.name)
            with self.assertRaises(QuarnError) as caught:
                dev.request_status()
            self.assertEqual(caught.exception.code, code)

    def test_dle(self) -> None:
        self.expect("--dle", ResultCode.LINK_ERR_DLE)

    def test_silent_device_times_out(self) -> None:
        self.expect("--silent", ResultCode.LINK_ERR_TIMEOUT, timeout=100)

    def test_status_byte_is_signed(self) -> None:
        with Simulator(FAULTY_PORT, "--status", "0x85"), device(FAULTY_PORT) as dev:
            self.assertEqual(dev.card_front_side(), -123)
            self.assertEqual(dev.request_status().status, -123)


class UnopenableLibrary:
    """A library stand-in that fails the test if the binding tries to open a port."""

    def OpenCom(self, *args: object) -> int:  # noqa: N802 (the export's name)
        raise AssertionError(f"OpenCom{args} was called")


class ArgumentUnitTest(unittest.TestCase):
    """Timeouts are whole milliseconds and ports a number or a COM name; the
    rest is refused, naming the unit, before any port is opened."""

    REFUSED = [
        ({"timeout": 0.5}, ValueError, "timeout is a whole number of milliseconds, not 0.5: for 0.5 s pass timeout=500"),
        ({"timeout": 1}, ValueError,
         "timeout=1 is in milliseconds, and an exchange may take 50 ms or more: for 1 s pass timeout=1000"),
        ({"timeout": 49}, ValueError, "timeout=49 is in milliseconds"),
        ({"timeout": 0}, ValueError, "timeout=0 is in milliseconds, and an exchange may take 50 ms or more"),
        ({"timeout": -1}, ValueError, "timeout=-1 is in milliseconds"),
        ({"timeout": 2**31}, ValueError, "timeout=2147483648 milliseconds is more than the library takes (2147483647)"),
        ({"timeout": float("nan")}, ValueError, "timeout is a whole number of milliseconds, not nan"),
        ({"timeout": "5000"}, TypeError, "timeout is a whole number of milliseconds, not str '5000'"),
        ({"timeout": True}, TypeError, "not bool True"),
        ({"port": "LPT1"}, ValueError, "port 'LPT1' is no COM port: pass its number or its name, as 1 or \"COM1\""),
        ({"port": "COM"}, ValueError, "port 'COM' is no COM port"),
        ({"port": 1.0}, TypeError, "not float 1.0"),
    ]

    def test_refused_before_the_port_opens(self) -> None:
        for arguments, error, message in self.REFUSED:
            with self.subTest(**{name: repr(value) for name, value in arguments.items()}):
                with self.assertRaises(error) as caught:
                    QuarnDevice(library=UnopenableLibrary(), **arguments)  # type: ignore[arg-type]
                self.assertIn(message, str(caught.exception))

    def test_the_unit_is_in_help(self) -> None:
        text = pydoc.render_doc(QuarnDevice, renderer=pydoc.plaintext)
        self.assertIn("timeout: 'Milliseconds' = 5000", text)
        self.assertIn("``timeout`` is in milliseconds", text)
        self.assertIn("The time each call may take, in milliseconds", text)


class DocumentationTest(unittest.TestCase):
    def test_every_public_call_says_what_it_does(self) -> None:
        public = [(f"QuarnDevice.{name}", member) for name, member in vars(QuarnDevice).items()
                  if not name.startswith("_")]
        public += [(name, getattr(quarndll, name)) for name in quarndll.__all__
                   if callable(getattr(quarndll, name)) and not inspect.isclass(getattr(quarndll, name))]
        self.assertGreater(len(public), 35)
        undocumented = [name for name, member in public if not (inspect.getdoc(member) or "").strip()]
        self.assertEqual(undocumented, [])


if __name__ == "__main__":
    unittest.main()
