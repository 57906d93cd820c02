"""Runs the device simulator on a pseudo-terminal for the duration of a test."""
from __future__ import annotations

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from typing import NamedTuple

SIM = os.environ.get("QUARN_SIM", "")

needs_simulator = unittest.skipUnless(
    SIM and os.access(SIM, os.X_OK), "QUARN_SIM does not name the simulator program"
)

START_LIMIT_S = 5.0
# A command frame in the trace: "host> frame 53 CardFrontSide; BCC ok [02 53 03 50]";
# the bytes of a long frame end in "...".
_HOST_FRAME = re.compile(r"host> frame .*; BCC (\w+).*\[([0-9A-F ]+?)( \.\.\.)?\]$", re.MULTILINE)


class TracedFrame(NamedTuple):
    """A command frame as the trace shows it: all its bytes, or the first of them."""

    shown: bytes
    cut: bool
    bcc_ok: bool

    def matches(self, frame: bytes) -> bool:
        return self.bcc_ok and (frame.startswith(self.shown) if self.cut else frame == self.shown)


class Simulator:
    """A simulator process whose pty is behind a symlink that COM<port> is mapped to."""

    def __init__(self, port: int, *flags: str) -> None:
        self._dir = tempfile.mkdtemp(prefix="quarn-sim-")
        self.link = os.path.join(self._dir, f"com{port}")
        self._out_path = os.path.join(self._dir, "stdout")
        self._err_path = os.path.join(self._dir, "stderr")
        # Files, not pipes: a trace that nobody reads must not block the simulator.
        with open(self._out_path, "wb") as out, open(self._err_path, "wb") as err:
            self.process = subprocess.Popen(
                [SIM, "--link", self.link, "--hex", *flags], stdin=subprocess.DEVNULL, stdout=out, stderr=err
            )
        self.pty = self._await_start()
        os.environ[f"QUARN_COM{port}"] = self.link

    def _await_start(self) -> str:
        """The pty's path, which the simulator prints once the device listens on it."""
        deadline = time.monotonic() + START_LIMIT_S
        while time.monotonic() < deadline:
            output = self.output()
            if "\n" in output and os.path.lexists(self.link):
                return output.splitlines()[0].strip()
            if self.process.poll() is not None:
                break
            time.sleep(0.01)
        error = self.errors()
        self.stop()
        raise RuntimeError(f"the simulator did not start: {error}")

    def output(self) -> str:
        with open(self._out_path, "rb") as file:
            return file.read().decode(errors="replace")

    def host_frames(self) -> list[TracedFrame]:
        """Every command frame the device has received so far."""
        return [
            TracedFrame(bytes.fromhex(shown), bool(cut), bcc == "ok")
            for bcc, shown, cut in _HOST_FRAME.findall(self.output())
        ]

    def errors(self) -> str:
        with open(self._err_path, "rb") as file:
            return file.read().decode(errors="replace")

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self._dir, ignore_errors=True)

    def __enter__(self) -> Simulator:
        return self

    def __exit__(self, *exc: object) -> None:
        self.stop()
