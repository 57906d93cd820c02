"""The binding against the library and its public header, without a device."""
from __future__ import annotations

import os
import re
import struct
import tempfile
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


def pe_file(folder: str, name: str, machine: int) -> str:
    """A file with the headers of a Windows DLL for ``machine``."""
    head = bytearray(0x200)
    head[:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x80)
    head[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<H", head, 0x84, machine)
    path = os.path.join(folder, name)
    with open(path, "wb") as file:
        file.write(head)
    return path


def elf_file(folder: str, name: str, elf_class: int, machine: int) -> str:
    """A file with the header of a little-endian shared object."""
    head = bytearray(64)
    head[:4] = b"\x7fELF"
    head[4], head[5] = elf_class, 1
    struct.pack_into("<H", head, 18, machine)
    path = os.path.join(folder, name)
    with open(path, "wb") as file:
        file.write(head)
    return path


class LibraryChoiceTest(unittest.TestCase):
    """Which library the loader takes, for a process of each bitness."""

    def setUp(self) -> None:
        self._folder = tempfile.TemporaryDirectory()
        self.folder = self._folder.name
        self.x86 = pe_file(self.folder, "x86.dll", 0x014C)
        self.x64 = pe_file(self.folder, "x64.dll", 0x8664)
        self.elf32 = elf_file(self.folder, "lib32.so", 1, 3)
        self.elf64 = elf_file(self.folder, "lib64.so", 2, 62)
        self.package = os.path.join(self.folder, "quarndll")  # a package folder without a library
        os.mkdir(self.package)

    def tearDown(self) -> None:
        self._folder.cleanup()

    def test_headers_give_platform_bits_and_wheel_tag(self) -> None:
        from quarndll import _binary

        cases = [
            (self.x86, ("windows", 32, "win32")),
            (self.x64, ("windows", 64, "win_amd64")),
            (self.elf32, ("linux", 32, "linux_i686")),
            (self.elf64, ("linux", 64, "linux_x86_64")),
            (HEADER, None),
            (os.path.join(self.folder, "missing.dll"), None),
        ]
        for path, expected in cases:
            with self.subTest(os.path.basename(path)):
                self.assertEqual(_binary.describe(path), expected)

    def choose(self, bits: int, configured: str = "", platform: str = "windows") -> str:
        """The loader's choice for a process of ``bits`` on ``platform`` with the fake package folder."""
        environ = {"QUARN_LIBRARY": configured} if configured else {}
        return quarndll.library_path(environ, bits=bits, package_dir=self.package, platform=platform)

    def test_a_library_of_the_process_platform_and_bitness_is_taken(self) -> None:
        cases = [(32, self.x86, "windows"), (64, self.x64, "windows"), (32, self.elf32, "linux"),
                 (64, self.elf64, "linux")]
        for bits, path, platform in cases:
            with self.subTest(bits=bits, path=os.path.basename(path)):
                self.assertEqual(self.choose(bits, path, platform), path)

    def test_the_bundled_library_comes_before_quarn_library(self) -> None:
        bundled = pe_file(self.package, quarndll.LIBRARY_NAME, 0x8664)
        self.assertEqual(self.choose(64, self.x86), bundled)
        with self.assertRaises(quarndll.QuarnLibraryError):  # and is checked like any other
            self.choose(32, self.x86)

    def test_a_library_of_the_other_bitness_is_refused_with_both_named(self) -> None:
        cases = [(64, self.x86, 32, "windows", "win_amd64"), (32, self.x64, 64, "windows", "win32"),
                 (64, self.elf32, 32, "linux", "linux_x86_64")]
        for bits, path, built, platform, wheel in cases:
            with self.subTest(bits=bits, path=os.path.basename(path)):
                with self.assertRaises(quarndll.QuarnLibraryError) as caught:
                    self.choose(bits, path, platform)
                message = str(caught.exception)
                self.assertIn(f"{path} is a {built}-bit library", message)
                self.assertIn(f"this Python is a {bits}-bit process", message)
                self.assertIn(f"install the {wheel} wheel", message)

    def test_a_library_of_the_other_platform_is_refused_as_such(self) -> None:
        # The Windows DLLs on Linux, of either bitness, and a shared object on Windows.
        cases = [
            (self.x64, 64, "linux", "is a Windows DLL (win_amd64) and this Python runs on Linux"),
            (self.x86, 64, "linux", "is a Windows DLL (win32) and this Python runs on Linux"),
            (self.elf64, 64, "windows", "is a Linux shared object (linux_x86_64) and this Python runs on Windows"),
        ]
        for path, bits, platform, named in cases:
            with self.subTest(path=os.path.basename(path), platform=platform):
                with self.assertRaises(quarndll.QuarnLibraryError) as caught:
                    self.choose(bits, path, platform)
                message = str(caught.exception)
                self.assertIn(f"{path} {named}", message)
                self.assertNotIn("bit process", message)
        with self.assertRaises(quarndll.QuarnLibraryError) as caught:
            self.choose(64, self.x86, "linux")
        self.assertIn("install the linux_x86_64 wheel", str(caught.exception))
        self.assertNotIn("win_amd64 wheel", str(caught.exception))

    def test_without_a_file_the_plain_name_is_left_to_the_system(self) -> None:
        self.assertEqual(self.choose(64), quarndll.LIBRARY_NAME)
        missing = os.path.join(self.folder, "none.so")
        with self.assertRaises(quarndll.QuarnLibraryError) as caught:
            self.choose(64, missing)
        self.assertIn(f"QUARN_LIBRARY names {missing}, which is not a file", str(caught.exception))
        with self.assertRaises(quarndll.QuarnLibraryError) as caught:
            quarndll.load(missing)
        self.assertIn("set QUARN_LIBRARY", str(caught.exception))


@unittest.skipUnless(os.environ.get("QUARN_EXPECT_INSTALLED"), "runs against the installed wheel")
class InstalledPackageTest(unittest.TestCase):
    """The wheel in a fresh environment: its own library first, and the library's version."""

    def test_the_bundled_library_comes_first(self) -> None:
        package = os.path.dirname(os.path.abspath(quarndll.__file__))
        self.assertNotIn(os.path.dirname(package), os.environ.get("PYTHONPATH", ""))
        bundled = os.path.join(package, quarndll.LIBRARY_NAME)
        self.assertEqual(quarndll.library_path({"QUARN_LIBRARY": "/elsewhere/libQuarnDll.so"}), bundled)
        self.assertEqual(quarndll.library()._name, bundled)

    def test_version_is_the_library_version(self) -> None:
        self.assertEqual(quarndll.__version__, os.environ["QUARN_EXPECT_INSTALLED"])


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
