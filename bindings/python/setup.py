"""The parts of the build that pyproject.toml cannot state.

- The version is the library's: QUARN_VERSION from the CMake build, else
  the project() line of the source tree's CMakeLists.txt. The project's
  repository likewise: QUARN_REPOSITORY_URL, else that file's setting.
- A wheel that carries the library (quarndll/libQuarnDll.so or
  quarndll/QuarnDll.dll, put there by the CMake build) is a platform wheel
  tagged by that file: linux_x86_64, win32 or win_amd64. Without one it is
  a pure wheel that loads the library named by QUARN_LIBRARY.
"""
import importlib.util
import os
import re

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70 has it in the wheel package
    from wheel.bdist_wheel import bdist_wheel

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(HERE, "quarndll")


def from_build(variable, pattern, what):
    """The value the CMake build hands over in ``variable``, else the one
    ``pattern`` finds in the source tree's CMakeLists.txt."""
    configured = os.environ.get(variable)
    if configured:
        return configured
    with open(os.path.join(HERE, "..", "..", "CMakeLists.txt"), encoding="utf-8") as file:
        found = re.search(pattern, file.read())
    if not found:
        raise RuntimeError(f"no {variable} and no {what} in CMakeLists.txt to read it from")
    return found.group(1)


def project_version():
    return from_build("QUARN_VERSION", r"project\(\s*QuarnDll\s+VERSION\s+([0-9.]+)", "project(QuarnDll VERSION ...)")


def repository_url():
    return from_build("QUARN_REPOSITORY_URL", r'set\(QUARN_REPOSITORY_URL\s+"([^"]+)"', "set(QUARN_REPOSITORY_URL ...)")


def bundled_library():
    """The header of the library this wheel carries, or None."""
    loader_entry = importlib.util.spec_from_file_location("_quarn_binary", os.path.join(PACKAGE, "_binary.py"))
    binary = importlib.util.module_from_spec(loader_entry)
    loader_entry.loader.exec_module(binary)
    for name in ("libQuarnDll.so", "QuarnDll.dll"):
        path = os.path.join(PACKAGE, name)
        if os.path.exists(path):
            built = binary.describe(path)
            if built is None:
                raise RuntimeError(f"{path} is not a library this build knows")
            return built
    return None


VERSION = project_version()
LIBRARY = bundled_library()


class BuildPy(build_py):
    """Writes quarndll/_version.py beside the sources it copies."""

    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "quarndll", "_version.py")
        with open(target, "w", encoding="utf-8") as file:
            file.write(f'__version__ = "{VERSION}"\n')


class LibraryDistribution(Distribution):
    """A distribution that carries a native library installs as a platform one."""

    def has_ext_modules(self):
        return LIBRARY is not None


class BdistWheel(bdist_wheel):
    """Tags the wheel by the library it carries; the Python code runs on any Python 3."""

    def get_tag(self):
        if LIBRARY is None:
            return super().get_tag()
        return "py3", "none", LIBRARY.wheel_tag


setup(
    version=VERSION,
    project_urls={"Repository": repository_url()},
    distclass=LibraryDistribution,
    cmdclass={"build_py": BuildPy, "bdist_wheel": BdistWheel},
)
