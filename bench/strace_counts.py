#!/usr/bin/env python3
"""System calls of the benchmark's calling thread by name, per call: two runs
of different length under strace -f, whose difference cancels start-up and
set-up. Writes RESULTS/NAME.json.

    strace_counts.py QUARN_BENCH_LINE RESULTS LOAD_DIR LIBRARY NAME

LIBRARY is the libQuarnDll file the binary must run (QUARN_BENCH_LIBRARY:
the binary refuses any other). LOAD_DIR, when not empty, is put in
LD_LIBRARY_PATH: a folder that holds another revision's library under the
name the binary asks for, measured by the same binary.
"""
import collections, json, os, re, subprocess, sys
binary, results, load_dir, library, name = sys.argv[1:6]
env = dict(os.environ, QUARN_BENCH_LIBRARY=library)
if load_dir:
    env["LD_LIBRARY_PATH"] = load_dir
# Each run: the calling thread is the process's first thread (its id is the pid).
def counts(filter_, smoke):
    out = results + "/strace.txt"
    args = ["strace", "-f", "-qq", "-o", out, binary, "--benchmark_filter=" + filter_]
    if smoke:
        args.append("--smoke")
    run = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False, env=env, text=True)
    if "QUARN_BENCH_LIBRARY" in run.stderr:
        sys.exit("strace_counts.py: " + run.stderr.strip())
    lines = open(out).read().splitlines()
    main = lines[0].split()[0] if lines else None
    c = collections.Counter()
    for line in lines:
        parts = line.split(None, 1)
        if len(parts) < 2 or parts[0] != main:
            continue
        m = re.match(r"(?:<\.\.\. )?([a-z_0-9]+)", parts[1])
        if m and not parts[1].startswith("+++") and not parts[1].startswith("---"):
            if "resumed>" in parts[1]:
                continue
            c[m.group(1)] += 1
    return c
report = {}
# The smoke run makes 20 overlapped and 2 plain calls; the full run 2000 and 30.
for label, filt, small, large in (("overlapped, CardFrontSide", "RoundTrip/overlapped/CardFrontSide", 20, 2000),
                                  ("plain, CardFrontSide", "RoundTrip/plain/CardFrontSide", 2, 30)):
    a, b = counts(filt, True), counts(filt, False)
    report[label] = {k: (b[k] - a[k]) / (large - small) for k in set(a) | set(b) if b[k] - a[k] > 0}
json.dump(report, open(results + "/" + name + ".json", "w"), indent=1)
