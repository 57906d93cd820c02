"""The benchmark command: builds the benchmarks in Release, runs them in full
and writes docs/performance.md with its plot (docs/performance-roundtrip.svg).

    scripts/bench [--no-wine] [--no-strace] [--before REV]

--before REV also measures the library of git revision REV side by side
with this one, in the same run: the same benchmark binaries against REV's
libQuarnDll.so (built in build/bench-before) and, under Wine, REV's DLL.

Native build: build/bench. The run under Wine builds the DLL in
build/bench-windows (mingw-w64) and needs wine; it is left out, with the
reason in the document, when either is missing. The per-name system-call
breakdown needs strace.

A step that fails ends the run with that step's exit status; a wrong
command line exits 2, a missing Google Benchmark 1.
"""
import datetime
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build/bench"
WINE_BUILD = ROOT / "build/bench-windows"
BEFORE_BUILD = ROOT / "build/bench-before"
RESULTS = BUILD / "results"
USAGE = "usage: scripts/bench [--no-wine] [--no-strace] [--before REV]"
BENCH_LINE = BUILD / "bench/quarn_bench_line"
BENCH_TOOL = BUILD / "bench/quarn_bench_tool"
WINE_CLIENT = "wine_roundtrip.exe"
# What the earlier library is measured on beside this one.
BEFORE_FILTER = ("^(SideBySide/|Wait/|Recovery/|Cost/CardFrontSide|"
                 "Paced/9600/overlapped/(CardFrontSide|RequestStatus))")


def parse(argv):
    """The options, as (wine, strace, before); a wrong line exits 2."""
    wine, strace, before = True, True, ""
    args = list(argv)
    while args:
        arg = args.pop(0)
        if arg == "--no-wine":
            wine = False
        elif arg == "--no-strace":
            strace = False
        elif arg == "--before" and args:
            before = args.pop(0)
        else:
            print(USAGE, file=sys.stderr)
            sys.exit(2)
    return wine, strace, before


def shell_status(returncode):
    """A process's exit status as a shell gives it (128 + the signal)."""
    return 128 - returncode if returncode < 0 else returncode


def attempt(command, env=None, cwd=None, stdout=None, stderr=None):
    """Runs `command`, with `env` added to the environment: its exit status
    as a shell gives it."""
    sys.stdout.flush()
    done = subprocess.run([str(c) for c in command], env={**os.environ, **(env or {})}, cwd=cwd, stdout=stdout,
                          stderr=stderr)
    return shell_status(done.returncode)


def must(status):
    """A step that must work: its failure ends the run with its status."""
    if status != 0:
        sys.exit(status)


def run(command, env=None, cwd=None, stdout=None):
    must(attempt(command, env=env, cwd=cwd, stdout=stdout))


def step(title):
    print(f"== {title}", flush=True)


def to_json(name):
    """Google Benchmark's options that write its results to RESULTS/NAME.json."""
    return [f"--benchmark_out={RESULTS / name}.json", "--benchmark_out_format=json"]


def output(command):
    """The first line of what `command` prints, or None when it fails."""
    try:
        done = subprocess.run(command, capture_output=True, text=True)
    except OSError:
        return None
    lines = done.stdout.splitlines()
    return lines[0] if done.returncode == 0 and lines else None


def package_version(package):
    """The installed version of a Debian package, or None."""
    status = output(["dpkg-query", "-W", "-f=${Status}\n", package])
    if status is None or "install ok installed" not in status:
        return None
    return output(["dpkg-query", "-W", "-f=${Version}\n", package])


def first_file(folder, pattern):
    """The shallowest regular file (not a link) under `folder` matching
    `pattern`, or None."""
    found = [p for p in Path(folder).rglob(pattern) if p.is_file() and not p.is_symlink()]
    return min(found, key=lambda p: (len(p.parts), str(p)), default=None)


def build_native():
    step(f"building (Release) in {BUILD}")
    run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", BUILD, "--target", "quarn_bench_frames", "quarn_bench_line", "quarn_bench_device",
         "quarn_bench_tool"])
    RESULTS.mkdir(parents=True, exist_ok=True)


def native_benchmarks(library):
    """The frames (with and without the line trace), the line against
    `library` and the tool."""
    frames = BUILD / "bench/quarn_bench_frames"
    step("frame building")
    run([frames, *to_json("frames")])
    step("frame building with the line trace on (QUARN_TRACE)")
    trace = RESULTS / "line.trace"
    trace.unlink(missing_ok=True)
    run([frames, "--benchmark_filter=^Frame/", *to_json("frames_traced")], env={"QUARN_TRACE": str(trace)})
    trace.unlink(missing_ok=True)
    step("round trips, paced line, cost (several minutes: plain mode waits 400 ms a call)")
    run([BENCH_LINE, *to_json("line")], env={"QUARN_BENCH_LIBRARY": str(library)})
    step("quarnctl: console calls, start-up, decode of a 100 MB trace")
    run([BENCH_TOOL, *to_json("tool")])


def unpack(revision, folder):
    """The tree of git `revision` in `folder`; a failure ends the run with
    the status a shell pipeline gives (the last command that failed)."""
    folder.mkdir(parents=True)
    archive = subprocess.Popen(["git", "-C", str(ROOT), "archive", revision], stdout=subprocess.PIPE)
    unpacked = subprocess.run(["tar", "-x", "-C", str(folder)], stdin=archive.stdout).returncode
    archive.stdout.close()
    archived = archive.wait()
    status = shell_status(unpacked) or shell_status(archived)
    if status != 0:
        sys.exit(status)


class Before:
    """The library of an earlier revision, built in build/bench-before and
    measured by this revision's binaries; `args` collects report.py's
    options for what was measured."""

    def __init__(self, revision):
        self.revision = revision
        self.source = BEFORE_BUILD / "src"
        self.native = BEFORE_BUILD / "native"
        self.load = BEFORE_BUILD / "load"
        self.library = None
        self.args = []

    def build(self):
        shutil.rmtree(BEFORE_BUILD, ignore_errors=True)
        unpack(self.revision, self.source)
        run(["cmake", "-S", self.source, "-B", self.native, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
             "-DQUARN_BUILD_TESTS=OFF"], stdout=subprocess.DEVNULL)
        run(["cmake", "--build", self.native, "--target", "QuarnDll"], stdout=subprocess.DEVNULL)
        # The binary asks for libQuarnDll.so.1 and finds it through its run
        # path in this build; an earlier library may carry another name
        # (libQuarnDll.so before 1.1). A folder that holds that revision's
        # file under the asked-for name comes first, since LD_LIBRARY_PATH is
        # searched before a run path, and QUARN_BENCH_LIBRARY makes the
        # binary refuse any other file.
        self.library = first_file(self.native / "src", "libQuarnDll.so*")
        if self.library is None:
            print(f"bench: no libQuarnDll.so built for {self.revision}", file=sys.stderr)
            sys.exit(1)
        self.load.mkdir(parents=True, exist_ok=True)
        link = self.load / "libQuarnDll.so.1"
        link.unlink(missing_ok=True)
        link.symlink_to(self.library)

    def line(self, *options):
        """The line benchmark against the earlier library: its status."""
        return attempt([BENCH_LINE, *options],
                       env={"LD_LIBRARY_PATH": str(self.load), "QUARN_BENCH_LIBRARY": str(self.library)})

    def measure(self):
        step(f"the library of {self.revision}, side by side")
        self.build()
        must(self.line(f"--benchmark_filter={BEFORE_FILTER}", *to_json("line-before")))
        self.args = ["--before", self.revision, "--line-before", f"{RESULTS}/line-before.json"]
        # The earlier revision's quarnctl, where it builds, measured by the
        # same tool benchmark.
        if (attempt(["cmake", "--build", self.native, "--target", "quarnctl"], stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL) == 0
                and attempt([BENCH_TOOL, *to_json("tool-before")],
                            env={"QUARN_BENCH_QUARNCTL": str(self.native / "tools/quarnctl")}) == 0):
            self.args += ["--tool-before", f"{RESULTS}/tool-before.json"]
        # Threads on their own: a library from before the port lock may
        # crash under calls from several threads, which is then the figure.
        status = self.line("--benchmark_filter=^Threads/", *to_json("line-before-threads"))
        if status == 0:
            self.args += ["--line-before", f"{RESULTS}/line-before-threads.json"]
        else:
            self.args += ["--threads-before-note",
                          f"The library of {self.revision} failed under calls from 8 threads (exit status {status})."]


def syscalls(library, before):
    """System calls of the calling thread by name: two runs of different
    length under strace -f; the difference cancels start-up and set-up.
    The same against the earlier library when there is one."""
    step("system calls by name (strace)")
    counts = [sys.executable, ROOT / "bench/strace_counts.py", BENCH_LINE, RESULTS]
    if attempt([*counts, "", library, "syscalls"]) != 0:
        sys.exit(1)
    args = ["--syscalls", f"{RESULTS}/syscalls.json"]
    if before:
        run([*counts, before.load, before.library, "syscalls-before"])
        args += ["--syscalls-before", f"{RESULTS}/syscalls-before.json"]
    return args


class Wine:
    """The DLL under Wine, against the same simulated device on a pty."""

    PEER = [ROOT / "scripts/wine-with-peer.sh", "--com", "1", "--com", "3", BUILD / "bench/quarn_bench_device",
            "@LINK@"]

    def __init__(self):
        self.dll_dir = None

    def build(self):
        """This revision's DLL (build/bench-windows) and the client beside it."""
        step(f"under Wine (DLL built in {WINE_BUILD})")
        run(["cmake", "-S", ROOT, "-B", WINE_BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
             f"-DCMAKE_TOOLCHAIN_FILE={ROOT}/cmake/mingw-w64-i686.cmake", "-DQUARN_BUILD_TESTS=OFF"],
            stdout=subprocess.DEVNULL)
        run(["cmake", "--build", WINE_BUILD, "--target", "QuarnDll"])
        self.dll_dir = dll_folder(WINE_BUILD)
        run(["i686-w64-mingw32-g++-posix", "-std=c++17", "-O2", "-Wall", "-Wextra", "-static", "-o",
             self.dll_dir / WINE_CLIENT, ROOT / "bench/wine/wine_roundtrip.cpp"])

    def passes(self, dll_dir, suffix):
        """Round trips, then the waits (a silent device, a late answer), of
        the DLL in `dll_dir` into RESULTS/wine{suffix}.json,
        wine-client{suffix}.json and wine-wait{suffix}.json, their errors
        into wine.err. True when all ran."""
        if dll_dir != self.dll_dir:
            try:
                shutil.copy(self.dll_dir / WINE_CLIENT, dll_dir)
            except OSError:
                pass  # the pass that follows fails, and wine.err says why
        with open(RESULTS / "wine.err", "wb") as err:

            def peer(options, client_args, out):
                command = [*self.PEER, *options, "--", dll_dir / WINE_CLIENT, "QuarnDll.dll", *client_args]
                return attempt(command, cwd=dll_dir, stdout=out, stderr=err) == 0

            with open(RESULTS / f"wine{suffix}.json", "wb") as out:
                if not peer([], ["500", "10"], out):
                    return False
            with open(RESULTS / f"wine-client{suffix}.json", "wb") as out:
                if not peer([], ["--client", "500"], out):
                    return False
            # The two waits' results, written one after the other, as one list.
            with open(RESULTS / f"wine-wait{suffix}.json", "wb", buffering=0) as out:
                out.write(b'{"benchmarks": [\n')
                if not peer(["--silent"], ["--wait", "silent", "3000", "3", "-1"], out):
                    return False
                out.write(b",\n")
                if not peer(["--think", "500"], ["--wait", "late", "5000", "10", "500"], out):
                    return False
                out.write(b"]}\n")
        return True

    def failure_note(self):
        said = (RESULTS / "wine.err").read_bytes().replace(b"\n", b" ")[:300].decode(errors="replace")
        return ["--wine-note", f"The run under Wine failed: {said}"]

    def before(self, before):
        """The earlier revision's DLL, through the same passes."""
        windows = BEFORE_BUILD / "windows"
        run(["cmake", "-S", before.source, "-B", windows, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
             f"-DCMAKE_TOOLCHAIN_FILE={before.source}/cmake/mingw-w64-i686.cmake", "-DQUARN_BUILD_TESTS=OFF"],
            stdout=subprocess.DEVNULL)
        run(["cmake", "--build", windows, "--target", "QuarnDll"], stdout=subprocess.DEVNULL)
        if not self.passes(dll_folder(windows), "-before"):
            return []
        return ["--wine-before", f"{RESULTS}/wine-before.json", "--wine-wait-before", f"{RESULTS}/wine-wait-before.json"]


def dll_folder(build):
    """The folder of the DLL a build made (the one nearest its top)."""
    dll = first_file(build, "QuarnDll.dll")
    if dll is None:
        print(f"bench: no QuarnDll.dll built in {build}", file=sys.stderr)
        sys.exit(1)
    return dll.parent


def wine_args(enabled, before):
    """report.py's options for the run under Wine, or the note on why there
    is none."""
    if not enabled:
        return ["--wine-note", "Not run (scripts/bench --no-wine)."]
    if not (shutil.which("wine") and shutil.which("i686-w64-mingw32-g++-posix")):
        return ["--wine-note", "Not run: wine or the mingw-w64 compiler is missing on this machine."]
    wine = Wine()
    wine.build()
    if not wine.passes(wine.dll_dir, ""):
        return wine.failure_note()
    args = ["--wine", f"{RESULTS}/wine.json", "--wine-wait", f"{RESULTS}/wine-wait.json", "--wine-client",
            f"{RESULTS}/wine-client.json"]
    return args + wine.before(before) if before else args


def issue_scale():
    """quarnctl issue at scale, shown and kept in RESULTS/issue-scale.md."""
    step("quarnctl issue at scale (docs/issue-performance.md takes its tables)")
    run(["cmake", "--build", BUILD, "--target", "quarnctl", "quarn-sim"])
    command = [sys.executable, ROOT / "bench/issue_scale.py", "--quarnctl", BUILD / "tools/quarnctl", "--sim",
               BUILD / "sim/quarn-sim", "--samples", ROOT / "samples/issue"]
    with open(RESULTS / "issue-scale.md", "wb") as copy:
        scale = subprocess.Popen([str(c) for c in command], stdout=subprocess.PIPE)
        for chunk in scale.stdout:
            sys.stdout.buffer.write(chunk)
            sys.stdout.buffer.flush()
            copy.write(chunk)
        must(shell_status(scale.wait()))


def machine_facts():
    with open("/proc/cpuinfo") as info:
        cpu = next((line.split(":", 1)[1].removeprefix(" ").rstrip("\n") for line in info if "model name" in line),
                   "unknown")
    wine = output(["wine", "--version"]) if shutil.which("wine") else None
    return {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "cpu": f"{cpu}, {len(os.sched_getaffinity(0))} logical CPUs",
        "kernel": os.uname().release,
        "compiler": output(["c++", "--version"]) or "unknown",
        "build": "Release",
        "benchmark": package_version("libbenchmark-dev") or "unknown",
        "wine": wine or "none",
    }


def write_report(args):
    step("writing docs/performance.md")
    machine = RESULTS / "machine.json"
    with open(machine, "w") as out:
        json.dump(machine_facts(), out, indent=1)
    run([sys.executable, ROOT / "bench/report.py", "--frames", RESULTS / "frames.json", "--frames-traced",
         RESULTS / "frames_traced.json", "--line", RESULTS / "line.json", "--tool", RESULTS / "tool.json",
         "--machine", machine, *args, "--out", ROOT / "docs/performance.md", "--svg",
         ROOT / "docs/performance-roundtrip.svg"])
    print(f"wrote {ROOT}/docs/performance.md")


def main():
    wine, strace, revision = parse(sys.argv[1:])
    if package_version("libbenchmark-dev") is None:
        print("bench: Google Benchmark is missing; scripts/setup --tests installs it", file=sys.stderr)
        return 1
    build_native()
    library = (BUILD / "src/libQuarnDll.so.1").resolve()
    native_benchmarks(library)
    before = Before(revision) if revision else None
    if before:
        before.measure()
    syscall_args = syscalls(library, before) if strace and shutil.which("strace") else []
    wine_options = wine_args(wine, before)
    issue_scale()
    write_report([*syscall_args, *wine_options, *(before.args if before else [])])
    return 0


if __name__ == "__main__":
    sys.exit(main())
