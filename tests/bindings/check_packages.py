"""The Windows wheels and the NuGet package hold each library where its
loader looks for it, built for the platform and bitness of that place."""
from __future__ import annotations

import os
import sys
import tempfile
import unittest
import zipfile

from quarndll import _binary

WHEELS = os.environ.get("QUARN_WHEEL_DIR", "")
NUPKG = os.environ.get("QUARN_NUPKG", "")
VERSION = os.environ.get("QUARN_VERSION", "")


def library_in(archive: str, member: str) -> _binary.Binary | None:
    """What the member of the zip ``archive`` is built for; fails when it is missing."""
    with zipfile.ZipFile(archive) as package, tempfile.TemporaryDirectory() as folder:
        names = package.namelist()
        if member not in names:
            raise AssertionError(f"{os.path.basename(archive)} has no {member}: {names}")
        return _binary.describe(package.extract(member, folder))


class PackageTest(unittest.TestCase):
    def test_wheels_carry_the_library_of_their_tag(self) -> None:
        cases = [
            ("linux_x86_64", "quarndll/libQuarnDll.so", ("linux", 64)),
            ("win32", "quarndll/QuarnDll.dll", ("windows", 32)),
            ("win_amd64", "quarndll/QuarnDll.dll", ("windows", 64)),
        ]
        for tag, member, expected in cases:
            with self.subTest(tag):
                wheel = os.path.join(WHEELS, f"quarndll-{VERSION}-py3-none-{tag}.whl")
                built = library_in(wheel, member)
                self.assertEqual((built.platform, built.bits), expected)
                with zipfile.ZipFile(wheel) as package:
                    tags = package.read(f"quarndll-{VERSION}.dist-info/WHEEL").decode()
                self.assertIn(f"Tag: py3-none-{tag}\n", tags)
                self.assertIn("Root-Is-Purelib: false", tags)

    def test_nupkg_holds_the_assembly_and_each_runtime(self) -> None:
        cases = [
            ("runtimes/win-x86/native/QuarnDll.dll", ("windows", 32)),
            ("runtimes/win-x64/native/QuarnDll.dll", ("windows", 64)),
            ("runtimes/linux-x64/native/libQuarnDll.so", ("linux", 64)),
        ]
        for member, expected in cases:
            with self.subTest(member):
                built = library_in(NUPKG, member)
                self.assertEqual((built.platform, built.bits), expected)
        with zipfile.ZipFile(NUPKG) as package:
            names = package.namelist()
            manifest = package.read("QuarnDll.nuspec").decode()
        for member in ("lib/netstandard2.0/Quarn.dll", "lib/netstandard2.0/Quarn.dll.config", "build/QuarnDll.targets"):
            self.assertIn(member, names)
        self.assertIn(f"<version>{VERSION}</version>", manifest)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
