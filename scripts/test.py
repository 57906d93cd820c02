"""The test command: installs what is missing (scripts/setup), checks the
format, then configures, builds and runs the tests of each preset, and ends
with a summary. Fails when any step of any preset fails. Beside the native
tests, scripts/check-tidy checks the native build's code against
.clang-tidy.

    scripts/test [PRESET]...      default: all of ALL_PRESETS below

The Windows tests run under Wine against native peers on ptys; they take
them from the native build (build/native), which is built first when it is
not among the presets asked for. "packages" builds the bindings' packages
(wheels, .nupkg) with the DLLs of both Windows builds and tests them
installed. "kits" makes the release kits from the native and Windows builds
(scripts/kits) and tests them unpacked (tests/kits/test_kits.sh).
"""
import glob
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ALL_PRESETS = ["native", "native-asan", "native-tsan", "windows-x86", "windows-x64", "packages", "kits"]
NATIVE_PEERS = ["pty-peer", "quarn-sim", "fault-peer"]

JOBS = os.cpu_count() or 1
# CMAKE_BUILD_PARALLEL_LEVEL caps the builds' parallel jobs (as in
# scripts/kits) on a machine shared with others; the tests keep JOBS.
BUILD_JOBS = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(JOBS))


def line(preset, what, seconds):
    return f"{preset:<12} {what} ({seconds:.0f}s)"


class Run:
    """The summary of the run and whether any step failed."""

    def __init__(self, presets):
        self.presets = presets
        self.summary = []
        self.failed = False
        self.test_runs = []  # (preset, thread, results) of the tests running in the background

    def step(self, preset, what, command, quiet=False):
        """Runs one step, timed; a failed step ends its preset. A quiet
        step shows only its errors."""
        start = time.monotonic()
        if not quiet:
            print(f"== {preset}: {what}", flush=True)
        done = subprocess.run(command, cwd=ROOT, stdout=subprocess.DEVNULL if quiet else None).returncode == 0
        if not done:
            self.summary.append(line(preset, f"FAILED at {what}", time.monotonic() - start))
            self.failed = True
        return done

    def check_format(self):
        """Every C and C++ file against .clang-format: one that differs fails
        the run."""
        start = time.monotonic()
        if self.step("format", "check", [sys.executable, str(ROOT / "scripts/check-format")]):
            self.summary.append(line("format", "passed", time.monotonic() - start))

    def kits(self):
        start = time.monotonic()
        if self.step("kits", "make", ["scripts/kits"], quiet=True) and self.step(
                "kits", "test", ["tests/kits/test_kits.sh"]):
            self.summary.append(line("kits", "passed", time.monotonic() - start))

    def packages(self):
        """The Windows wheels and the NuGet package carry the DLLs of both
        Windows builds: once those are built, the native build makes its
        packages again with them and tests what the packages hold and how
        they install."""
        start = time.monotonic()
        dlls = [f"-DQUARN_WINDOWS_{arch.upper()}_DLL={ROOT}/build/windows-{arch}/src/stripped/QuarnDll.dll"
                for arch in ("x86", "x64")]
        if (self.step("packages", "configure", ["cmake", "--preset", "native", *dlls], quiet=True)
                and self.step("packages", "build", ["cmake", "--build", "--preset", "native", "-j", BUILD_JOBS])
                and self.step("packages", "test",
                              ["ctest", "--preset", "native", "-R", "^bindings[.]package[.]"])):
            self.summary.append(line("packages", "passed", time.monotonic() - start))

    def preset(self, preset):
        start = time.monotonic()
        configure = ["cmake", "--preset", preset]
        if preset.startswith("windows-"):
            configure.append(f"-DQUARN_NATIVE_TOOLS={ROOT}/build/native")
            if "native" not in self.presets and not (
                    self.step(preset, "native peers", ["cmake", "--preset", "native"], quiet=True)
                    and self.step(preset, "native peers", ["cmake", "--build", "--preset", "native", "-j",
                                                           BUILD_JOBS, "--target", *NATIVE_PEERS])):
                return
        if not (self.step(preset, "configure", configure, quiet=True)
                and self.step(preset, "build", ["cmake", "--build", "--preset", preset, "-j", BUILD_JOBS])):
            return
        self.summary.append(line(preset, "built", time.monotonic() - start))
        results = []
        thread = threading.Thread(target=background_tests, args=(preset, results))
        thread.start()
        self.test_runs.append((preset, thread, results))
        if preset == "native":
            # Half the processors: the native tests run beside it.
            self.background_check("tidy", [sys.executable, str(ROOT / "scripts/check-tidy"), "-j",
                                           str(max(1, JOBS // 2))])

    def background_check(self, name, command):
        """A check of the native build's code, run beside its tests."""
        results = []
        thread = threading.Thread(target=run_logged, args=(name, command, ROOT / "build/native" / f"{name}.log",
                                                           results, "check"))
        thread.start()
        self.test_runs.append((name, thread, results))

    def wait_tests(self):
        """Shows each preset's test logs once all have ended, in the order
        the presets ran."""
        for preset, thread, results in self.test_runs:
            thread.join()
            for run, step, log, verdict in sorted(results, key=lambda r: r[0].endswith("-long")):
                print(f"== {run}: {step}", flush=True)
                sys.stdout.write(log.read_text(errors="replace"))
                self.summary.append(verdict)
                self.failed |= "FAILED" in verdict
        self.test_runs = []


# The tests spend most of their time waiting on the line, on Wine and on the
# device's answer windows, each preset in a build folder of its own (its own
# ptys, Wine prefix and COM links): each preset's tests run in the
# background while the next preset builds, each into a log of its own,
# shown when all end.
# The long runs (label long: the fuzzers' searches, the Wine long exchange
# run) have test presets of their own, PRESET-long: the native ones run
# beside the preset's other tests; the Wine ones after them, on the same
# Wine slots, since a Wine session's timing suffers when many more start and
# exchange at once.
def run_logged(run, command, log, results, step):
    """Runs `step` of `run` into its log; results gets the step, the log and
    the summary's line."""
    start = time.monotonic()
    with open(log, "w") as out:
        passed = subprocess.run(command, cwd=ROOT, stdout=out, stderr=subprocess.STDOUT).returncode == 0
    verdict = ("tests passed" if step == "test" else "passed") if passed else f"FAILED at {step}"
    results.append((run, step, log, line(run, verdict, time.monotonic() - start)))


def run_ctest(run, results):
    preset = run[:-len("-long")] if run.endswith("-long") else run
    log = ROOT / "build" / preset / ("test-long.log" if run != preset else "test.log")
    run_logged(run, ["ctest", "--preset", run, "-j", str(JOBS)], log, results, "test")


def has_long_preset(preset):
    listed = subprocess.run(["ctest", "--list-presets"], cwd=ROOT, capture_output=True, text=True).stdout
    return f'"{preset}-long"' in listed


def background_tests(preset, results):
    if not has_long_preset(preset):
        run_ctest(preset, results)
    elif preset.startswith("windows-"):
        run_ctest(preset, results)
        run_ctest(f"{preset}-long", results)
    else:
        long_run = threading.Thread(target=run_ctest, args=(f"{preset}-long", results))
        long_run.start()
        run_ctest(preset, results)
        long_run.join()


def stop_wine_servers():
    """The Wine servers of the tests' prefixes would linger for half a minute."""
    for prefix in glob.glob(str(ROOT / "build/windows-*/wine-prefix")) + glob.glob(
            str(ROOT / "build/windows-*/wine-slots/*/prefix")):
        subprocess.run(["wineserver", "-k"], env={**os.environ, "WINEPREFIX": prefix}, stderr=subprocess.DEVNULL)


def main():
    start = time.monotonic()
    presets = sys.argv[1:] or ALL_PRESETS
    if any(p not in ALL_PRESETS for p in presets):
        print(f"usage: scripts/test [{'|'.join(ALL_PRESETS)}]...", file=sys.stderr)
        return 2
    setup = ["scripts/setup", "--tests"]
    if any(p.startswith("windows-") or p in ("kits", "packages") for p in presets):
        setup.append("--windows")
    if subprocess.run(setup, cwd=ROOT).returncode != 0:
        print("test: installing the packages failed", file=sys.stderr)
        return 1

    run = Run(presets)
    run.check_format()
    for preset in presets:
        # The packages and kits take the Windows builds' DLLs once tested,
        # and build in the native folder again.
        if preset in ("packages", "kits"):
            run.wait_tests()
        if preset == "packages":
            run.packages()
        elif preset == "kits":
            run.kits()
        else:
            run.preset(preset)
    run.wait_tests()
    stop_wine_servers()

    print(f"\n== summary ({time.monotonic() - start:.0f} s)")
    for entry in run.summary:
        print(f"   {entry}")
    return 1 if run.failed else 0


if __name__ == "__main__":
    sys.exit(main())
