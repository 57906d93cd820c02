"""The release folder of scripts/kits, artefact by artefact: its SHA256SUMS,
the runtimes of the .nupkg against its nuspec, one project address in every
package, the packages in the Windows zip, the natives stripped, and no
builder's path in anything shipped.

    check_release.py RELEASE_DIR VERSION BUILDER_ROOT
"""
from __future__ import annotations

import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

RELEASE, VERSION, BUILDER_ROOT = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
NATIVES = ("libQuarnDll.so", "QuarnDll.dll")


def release_file(name: str) -> str:
    return os.path.join(RELEASE, name)


def members(data: bytes, name: str):
    """(path, bytes) of every file in the archive `data`, nested archives opened too."""
    if name.endswith((".zip", ".whl", ".nupkg")):
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            entries = [(n, archive.read(n)) for n in archive.namelist() if not n.endswith("/")]
    elif name.endswith(".deb"):  # an ar archive: debian-binary, control.tar.*, data.tar.*
        entries, offset = [], 8
        while offset + 60 <= len(data):
            member, size = data[offset:offset + 16].decode().strip().rstrip("/"), int(data[offset + 48:offset + 58])
            entries.append((member, data[offset + 60:offset + 60 + size]))
            offset += 60 + size + size % 2
    elif name.endswith((".tar.gz", ".tar.xz")):
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            entries = [(m.name, archive.extractfile(m).read()) for m in archive.getmembers() if m.isfile()]
    else:
        return
    for path, content in entries:
        yield f"{name}!{path}", content
        yield from members(content, f"{name}!{path}")


def shipped():
    """Every file of the release but the debug files, and what the archives hold."""
    for name in sorted(os.listdir(RELEASE)):
        path = release_file(name)
        if os.path.isfile(path) and name != "SHA256SUMS":
            with open(path, "rb") as file:
                data = file.read()
            yield name, data
            yield from members(data, name)


def objdump(content: bytes, option: str) -> str:
    with tempfile.NamedTemporaryFile() as file:
        file.write(content)
        file.flush()
        return subprocess.run(["objdump", option, file.name], capture_output=True, text=True, check=True).stdout


class ReleaseTest(unittest.TestCase):
    def test_sha256sums_cover_every_file_and_verify(self) -> None:
        with open(release_file("SHA256SUMS"), encoding="utf-8") as file:
            listed = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in file)
        present = set()
        for folder, _, files in os.walk(RELEASE):
            present.update(os.path.relpath(os.path.join(folder, f), RELEASE) for f in files)
        self.assertEqual(set(listed), present - {"SHA256SUMS"})
        for name, digest in listed.items():
            with self.subTest(name), open(release_file(name), "rb") as file:
                self.assertEqual(hashlib.sha256(file.read()).hexdigest(), digest)

    def test_nupkg_runtimes_are_those_its_nuspec_names(self) -> None:
        with zipfile.ZipFile(release_file(f"QuarnDll.{VERSION}.nupkg")) as package:
            manifest = package.read("QuarnDll.nuspec").decode()
            runtimes = {n.split("/")[1] for n in package.namelist() if n.startswith("runtimes/")}
        self.assertIn(f"<version>{VERSION}</version>", manifest)
        named = re.search(r"native library for ([^.<]*)", manifest).group(1)
        self.assertEqual(set(re.split(r", | and ", named)), runtimes)
        self.assertEqual(runtimes, {"win-x86", "win-x64", "linux-x64"})
        for element in ('<license type="expression">MIT</license>', "<projectUrl>",
                        '<group targetFramework=".NETStandard2.0"'):
            self.assertIn(element, manifest)

    def test_every_package_names_one_project_address(self) -> None:
        named = {}
        with zipfile.ZipFile(release_file(f"QuarnDll.{VERSION}.nupkg")) as package:
            named["nupkg"] = re.search(r"<projectUrl>([^<]*)</projectUrl>",
                                       package.read("QuarnDll.nuspec").decode()).group(1)
        for tag in ("linux_x86_64", "win32", "win_amd64"):
            with zipfile.ZipFile(release_file(f"quarndll-{VERSION}-py3-none-{tag}.whl")) as wheel:
                metadata = wheel.read(f"quarndll-{VERSION}.dist-info/METADATA").decode()
            named[tag] = re.search(r"^Project-URL: Repository, (\S+)$", metadata, re.MULTILINE).group(1)
        for deb in ("libquarndll1", "libquarndll-dev", "quarndll-tools"):
            control = subprocess.run(["dpkg-deb", "-f", release_file(f"{deb}_{VERSION}_amd64.deb"), "Homepage"],
                                     capture_output=True, text=True, check=True)
            named[deb] = control.stdout.strip()
        self.assertEqual(len(set(named.values())), 1, named)
        self.assertRegex(named["nupkg"], r"^https://[^/]+/\S+$")  # a repository, not a bare host

    def test_windows_zip_carries_what_a_windows_user_installs(self) -> None:
        top = f"QuarnDll-{VERSION}-windows/bindings/"
        with zipfile.ZipFile(release_file(f"QuarnDll-{VERSION}-windows.zip")) as kit:
            names = {n for n in kit.namelist() if n.startswith(top)}
            for package in (f"python/quarndll-{VERSION}-py3-none-win32.whl",
                            f"python/quarndll-{VERSION}-py3-none-win_amd64.whl", f"dotnet/QuarnDll.{VERSION}.nupkg"):
                with self.subTest(package):
                    self.assertIn(top + package, names)
                    with open(release_file(package.split("/")[1]), "rb") as released:
                        self.assertEqual(kit.read(top + package), released.read())
            for source in ("pascal/QuarnDll.pas", "csharp/QuarnDll.cs", "csharp/QuarnDevice.cs",
                           "csharp/LibraryLoader.cs", "csharp/AssemblyInfo.cs"):
                self.assertIn(top + source, names)
            self.assertIn(f'AssemblyVersion("{VERSION}.0")', kit.read(top + "csharp/AssemblyInfo.cs").decode())
        for name in names:
            with self.subTest(name):
                self.assertNotRegex(name, r"(/tests?/|CMakeLists\.txt|\.in$|\.targets$|\.toml$|setup\.py$)")

    def test_natives_are_stripped(self) -> None:
        natives = [(p, c) for p, c in shipped() if p.rsplit("/", 1)[-1] in NATIVES]
        outer = {p for p, _ in natives if p.count("!") == 1}
        self.assertEqual(len(outer), 8, outer)  # the 3 wheels', the 3 runtimes, x86 and x64 in the zip
        for path, content in natives:
            with self.subTest(path):
                self.assertIn("no symbols", objdump(content, "-t"))
                self.assertNotIn(".debug_", objdump(content, "-h"))

    def test_nothing_shipped_names_the_builders_folders(self) -> None:
        root = BUILDER_ROOT.encode()
        for path, content in shipped():
            with self.subTest(path):
                self.assertNotIn(root, content)


if __name__ == "__main__":
    sys.argv[1:] = sys.argv[4:]
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
