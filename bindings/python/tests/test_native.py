"""The binding against the library and its public header, without a device."""
from __future__ import annotations

import os
import re
import unittest

import quarndll
from quarndll import QuarnError, ResultCode

HEADER = os.environ.get(
    "QUARN_HEADER",
    os.path.join(os.path.dirname(__file__), "..", "..", "..", "include", "QuarnDll.h"),
)


def header_text() -> str:
    with open(HEADER, encoding="utf-8") as file:
        return file.read()


def header_exports() -> dict[str, int]:
    """Export name -> number of parameters, from the header's declarations."""
    exports = {}
    for name, params in re.findall(r"QUARN_API\s+int\s+QUARN_CALL\s+(\w+)\s*\(([^)]*)\)", header_text()):
        params = params.strip()
        exports[name] = 0 if params in ("", "void") else params.count(",") + 1
    return exports


class PrototypeTest(unittest.TestCase):
    def test_every_header_export_is_declared_with_its_arity(self) -> None:
        exports = header_exports()
        self.assertEqual(len(exports), 37)
        self.assertEqual(
            {name: len(args) for name, (_, args) in quarndll.PROTOTYPES.items()}, exports
        )

    def test_every_declared_export_resolves_in_the_library(self) -> None:
        lib = quarndll.library()
        missing = [name for name in quarndll.PROTOTYPES if not hasattr(lib, name)]
        self.assertEqual(missing, [])

    def test_result_codes_match_the_header(self) -> None:
        defined = {
            name: int(value, 16)
            for name, value in re.findall(r"#define\s+QUARN_(\w+)\s+(0x[0-9A-Fa-f]+)", header_text())
        }
        self.assertEqual({code.name: int(code) for code in ResultCode}, defined)
        self.assertTrue(all(code.message for code in ResultCode))


class PureFunctionTest(unittest.TestCase):
    def test_block_check_and_frame(self) -> None:
        self.assertEqual(quarndll.xor_check(bytes([0x41, 0x31, 0x2C, 0x03])), 0x5F)
        self.assertEqual(quarndll.xor_check(b""), 0)
        self.assertEqual(quarndll.make_frame(0x53), bytes([0x02, 0x53, 0x03, 0x50]))
        self.assertEqual(quarndll.make_frame(0x131, b"\x03\x02"), bytes([0x02, 0x31, 0x03, 0x02, 0x03, 0x33]))

    def test_bcd_to_string(self) -> None:
        self.assertEqual(quarndll.bcd_to_string(bytes([0x00, 0x1F, 0xA5, 0xFF])), "001FA5FF")
        self.assertEqual(quarndll.bcd_to_string(b""), "")


class QuarnErrorTest(unittest.TestCase):
    def test_known_and_unknown_codes(self) -> None:
        error = QuarnError(0x9081)
        self.assertEqual((error.code, error.name), (0x9081, "LINK_ERR_TIMEOUT"))
        self.assertIn("LINK_ERR_TIMEOUT (0x9081)", str(error))
        self.assertIn(ResultCode.LINK_ERR_TIMEOUT.message, str(error))
        unknown = QuarnError(0x9FFF)
        self.assertEqual((unknown.code, unknown.name), (0x9FFF, "0x9FFF"))


if __name__ == "__main__":
    unittest.main()
