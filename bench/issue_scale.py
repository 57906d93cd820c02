#!/usr/bin/env python3
"""quarnctl issue at scale: the check of a long list and the memory of a run.

    issue_scale.py --quarnctl Q --sim S --samples DIR [--smoke] [--before OLD_QUARNCTL]

The check: `quarnctl issue LIST --card member-card.toml --dry-run` with the
template of samples/issue (20 calls a card) on generated lists in the
sample's columns of 10,000, 100,000 and 1,000,000 rows (about 46 bytes a
row); each run's peak
resident memory (from wait4) and wall time. Goals: a peak of at most
64 MiB + 40 bytes a row, and 1,000,000 rows checked in at most 10 s.

The run: the same command against quarn-sim on a pty, issuing 20 and then
200 cards; the peak of the longer run is at most 2 MiB above the shorter's
(a run's memory is flat in its length).

--smoke runs small sizes, for ctest, and tells a missed goal without
failing; --before also measures another quarnctl on the same lists, side
by side (up to 100,000 rows). Otherwise exits 1 when a goal is missed; prints a Markdown table of the figures.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "issue"))
from issue_test import Sim  # noqa: E402

MIB = 1024 * 1024


def write_list(path, rows):
    with open(path, "w", newline="") as f:
        f.write("member,first,last,level,expiry,photo\r\n")
        chunk = []
        for i in range(1, rows + 1):
            chunk.append("M-%07d,First%d,Last%d,Gold,2030-02,%d\r\n" % (i, i % 1000, i % 997, i % 2000))
            if len(chunk) == 10000:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))


def measured(command):
    """Runs `command`; its exit status, output, peak resident bytes and wall seconds."""
    started = time.monotonic()
    with tempfile.TemporaryFile() as out:
        child = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - started
        out.seek(0)
        text = out.read().decode(errors="replace")
    return os.waitstatus_to_exitcode(status), text, usage.ru_maxrss * 1024, seconds


def check_rows(options, work, sizes):
    card = os.path.join(work, "member-card.toml")
    rows, failures = [], []
    for n in sizes:
        listed = os.path.join(work, "list-%d.csv" % n)
        write_list(listed, n)
        for name, program in (("this", options.quarnctl), ("before", options.before)):
            if not program or (name == "before" and n > 100000):
                continue
            code, text, peak, seconds = measured([program, "issue", listed, "--card", card, "--dry-run"])
            if code != 0 or ("%d cards" % n) not in text:
                failures.append("%s: the check of %d rows failed:\n%s" % (name, n, text[-2000:]))
                continue
            goal = 64 * MIB + 40 * n
            rows.append((name, n, os.path.getsize(listed), peak, seconds, goal))
            if name == "this" and peak > goal:
                failures.append("%d rows: peak %.1f MiB, over the goal of %.1f MiB" % (n, peak / MIB, goal / MIB))
            if name == "this" and n >= 1000000 and seconds > 10:
                failures.append("%d rows: checked in %.1f s, over the goal of 10 s" % (n, seconds))
        os.unlink(listed)
    return rows, failures


def run_cards(options, work, counts):
    """Peak memory of real runs of `counts` cards against quarn-sim."""
    card = os.path.join(work, "member-card.toml")
    peaks = []
    for n in counts:
        listed = os.path.join(work, "run-%d.csv" % n)
        write_list(listed, n)
        sim = Sim(options.sim, work, os.path.join(work, "printed-%d.txt" % n))
        try:
            code, text, peak, seconds = measured([options.quarnctl, "--port", "1", "--device", sim.link, "issue",
                                                  listed, "--card", card])
        finally:
            sim.stop()
        if code != 0:
            raise SystemExit("the run of %d cards failed:\n%s" % (n, text[-2000:]))
        peaks.append((n, peak, seconds))
    return peaks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quarnctl", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--before")
    parser.add_argument("--smoke", action="store_true")
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quarn-issue-scale-")
    for name in ("member-card.toml", "band.hex"):
        shutil.copy(os.path.join(options.samples, name), work)
    try:
        sizes = [1000, 10000] if options.smoke else [10000, 100000, 1000000]
        rows, failures = check_rows(options, work, sizes)
        runs = run_cards(options, work, [5, 20] if options.smoke else [20, 200])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("| quarnctl | rows | list | peak memory | goal | bytes a row above the smallest | check time |")
    print("|---|---|---|---|---|---|---|")
    base = {}
    for name, n, size, peak, seconds, goal in rows:
        base.setdefault(name, (n, peak))
        first_n, first_peak = base[name]
        per_row = (peak - first_peak) / (n - first_n) if n > first_n else 0
        print("| %s | %d | %.1f MB | %.1f MiB | %.1f MiB | %s | %.2f s |"
              % (name, n, size / 1e6, peak / MIB, goal / MIB, "%.0f" % per_row if per_row else "-", seconds))
    print()
    print("| run of | peak memory | time |")
    print("|---|---|---|")
    for n, peak, seconds in runs:
        print("| %d cards | %.1f MiB | %.1f s |" % (n, peak / MIB, seconds))
    growth = runs[-1][1] - runs[0][1]
    if growth > 2 * MIB:
        failures.append("a run of %d cards peaks %.1f MiB above one of %d" % (runs[-1][0], growth / MIB, runs[0][0]))
    for failure in failures:
        print("goal missed: " + failure, file=sys.stderr)
    # The smoke pass keeps the benchmark working, in every build (a
    # sanitizer's shadow memory among them): the goals are the full run's.
    return 1 if failures and not options.smoke else 0


if __name__ == "__main__":
    sys.exit(main())
