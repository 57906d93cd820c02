#!/usr/bin/env python3
"""Writes docs/performance.md and its plot from the benchmark results.

Reads the JSON that the benchmark binaries wrote (Google Benchmark's format)
and, when present, the results of the run under Wine; standard library only.
"""
import argparse
import json
import math
import os
import re


def load(path):
    """Benchmarks of one JSON file by short name (without the run suffixes)."""
    if not path or not os.path.exists(path):
        return {}, {}
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data.get("benchmarks", []):
        name = "/".join(p for p in b["name"].split("/") if not re.match(r"^(iterations:\d+|real_time)$", p))
        runs[name] = b
    return runs, data.get("context", {})


def us(b, key):
    """A time counter of `b` in microseconds, or None."""
    if b is None or b.get("error_occurred") or key not in b:
        return None
    return float(b[key])


def real_us(b):
    if b is None or b.get("error_occurred"):
        return None
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
    return float(b["real_time"]) * scale


def cpu_us(b):
    if b is None or b.get("error_occurred"):
        return None
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
    return float(b["cpu_time"]) * scale


def fmt_time(value):
    """Microseconds as a short text in the unit that suits them."""
    if value is None:
        return "n/a"
    if value >= 1e6:
        return "%.2f s" % (value / 1e6)
    if value >= 1e3:
        return "%.1f ms" % (value / 1e3)
    if value >= 10:
        return "%.0f µs" % value
    return "%.2f µs" % value


def fmt_num(value, digits=1):
    if value is None:
        return "n/a"
    return ("%." + str(digits) + "f") % value


def ratio(a, b, digits=1):
    if a is None or b is None or b == 0:
        return "n/a"
    r = a / b
    if r >= 100:
        return "%.0f×" % r
    return ("%." + str(digits) + "f×") % r


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    out += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(out)


CALLS = ["CardFrontSide", "RequestStatus", "SettingTwoByteExtnChar1024"]


def call_label(call):
    return "SettingTwoByteExtnChar (1024-byte pattern)" if call == "SettingTwoByteExtnChar1024" else call


def svg_plot(line, path):
    """Round-trip median against payload size, log time axis."""
    series = [
        ("overlapped (COM1)", "Payload/overlapped/", "#1f77b4"),
        ("plain (COM3)", "Payload/plain/", "#d62728"),
        ("termios baseline", "Payload/baseline/", "#2ca02c"),
        ("overlapped, 115200 baud line", "Payload/paced115200/overlapped/", "#9467bd"),
    ]
    floor_prefix = "Payload/paced115200/overlapped/"
    floor_pts = sorted((int(n[len(floor_prefix):]), b["floor_ms"] * 1000) for n, b in line.items()
                       if n.startswith(floor_prefix) and n[len(floor_prefix):].isdigit() and "floor_ms" in b)
    points = {}
    for label, prefix, _ in series:
        pts = []
        for name, b in line.items():
            if name.startswith(prefix) and name[len(prefix):].isdigit():
                m = us(b, "median_us")
                if m:
                    pts.append((int(name[len(prefix):]), m))
        points[label] = sorted(pts)
    all_pts = [p for pts in points.values() for p in pts] + floor_pts
    if not all_pts:
        return False
    width, height = 760, 440
    left, right, top, bottom = 80, 220, 30, 60
    pw, ph = width - left - right, height - top - bottom
    xmax = max(x for x, _ in all_pts) or 1
    ylo = 10 ** math.floor(math.log10(min(y for _, y in all_pts)))
    yhi = 10 ** math.ceil(math.log10(max(y for _, y in all_pts)))

    def sx(x):
        return left + pw * x / xmax

    def sy(y):
        return top + ph * (1 - (math.log10(y) - math.log10(ylo)) / (math.log10(yhi) - math.log10(ylo)))

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="12">'
           % (width, height), '<rect width="100%" height="100%" fill="white"/>']
    decade = ylo
    while decade <= yhi * 1.0001:
        y = sy(decade)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (left, y, left + pw, y))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>' % (left - 6, y + 4, fmt_time(decade)))
        decade *= 10
    for x in range(0, xmax + 1, 128):
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#eee"/>' % (sx(x), top, sx(x), top + ph))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>' % (sx(x), top + ph + 18, x))
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#333"/>' % (left, top, pw, ph))
    out.append('<text x="%.1f" y="%d" text-anchor="middle">pattern bytes in the SettingTwoByteExtnChar frame '
               '(frame = pattern + 8 bytes)</text>' % (left + pw / 2, height - 18))
    out.append('<text x="18" y="%.1f" text-anchor="middle" transform="rotate(-90 18 %.1f)">round trip, median '
               '(log scale)</text>' % (top + ph / 2, top + ph / 2))
    for i, (label, _, colour) in enumerate(series):
        pts = points[label]
        if not pts:
            continue
        out.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>'
                   % (colour, " ".join("%.1f,%.1f" % (sx(x), sy(y)) for x, y in pts)))
        for x, y in pts:
            out.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (sx(x), sy(y), colour))
        ly = top + 10 + i * 20
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"/>'
                   % (left + pw + 12, ly, left + pw + 32, ly, colour))
        out.append('<text x="%d" y="%d">%s</text>' % (left + pw + 38, ly + 4, label))
    if floor_pts:
        out.append('<polyline fill="none" stroke="#9467bd" stroke-width="1.5" stroke-dasharray="5,4" points="%s"/>'
                   % " ".join("%.1f,%.1f" % (sx(x), sy(y)) for x, y in floor_pts))
        ly = top + 10 + len(series) * 20
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#9467bd" stroke-width="1.5" '
                   'stroke-dasharray="5,4"/>' % (left + pw + 12, ly, left + pw + 32, ly))
        out.append('<text x="%d" y="%d">its floor</text>' % (left + pw + 38, ly + 4))
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    return True


def met(value, goal, at_most=True):
    if value is None:
        return "n/a"
    return "yes" if (value <= goal if at_most else value >= goal) else "**no**"


def goals(w, line, wine_client):
    """The goals, each figure beside its reference from the same run."""
    w("## Goals, side by side\n")
    w("Each figure beside its reference, measured in the same run. Natively the library's call and the bare "
      "termios client's exchange of the same frame (`bench/baseline_link.cpp`) take turns, each on a pty and "
      "simulated device of its own; under Wine the DLL and a bare Win32 client "
      "(`bench/wine/wine_roundtrip.cpp --client`: `WriteFile`, one blocking `ReadFile` of the answer byte and "
      "the reply frame, the ACK) take turns in blocks of 50 on the same COM1; the same client on COM1 opened "
      "with `FILE_FLAG_OVERLAPPED`, as the DLL opens it, shows what that port mode costs under Wine, where each "
      "overlapped transfer on a serial port goes through the Wine server. Medians.\n")
    rows = []
    for c in ("CardFrontSide", "SettingPrintChar"):
        b = line.get("SideBySide/overlapped/%s" % c)
        if b is None or b.get("error_occurred"):
            rows.append(["native overlapped %s / bare termios client" % c, "n/a", "n/a", "n/a", "≤ 1.10×", "n/a"])
            continue
        rows.append(["native overlapped %s / bare termios client" % c, fmt_time(b["library_median_us"]),
                     fmt_time(b["baseline_median_us"]), "%.2f×" % b["ratio"], "≤ 1.10×", met(b["ratio"], 1.10)])
    b = line.get("SideBySide/overlapped/RequestStatus")
    if b and not b.get("error_occurred"):
        reference = b["baseline_median_us"] + b.get("settle_ms", 0) * 1e3
        r = b["library_median_us"] / reference
        rows.append(["native overlapped RequestStatus / (client + %s settle)" % fmt_time(b.get("settle_ms", 0) * 1e3),
                     fmt_time(b["library_median_us"]), fmt_time(reference), "%.3f×" % r, "≤ 1.000×", met(r, 1.0)])
    for c in ("CardFrontSide", "SettingPrintChar"):
        b = line.get("Cost/%s" % c)
        if b is None or b.get("error_occurred") or "syscalls_per_call" not in b:
            rows.append(["native overlapped %s: system calls per exchange" % c, "n/a", "", "", "≤ 6", "n/a"])
            continue
        rows.append(["native overlapped %s: system calls per exchange" % c, fmt_num(b["syscalls_per_call"]),
                     "", "", "≤ 6", met(b["syscalls_per_call"], 6)])
    for mode in ("overlapped", "plain"):
        for c in ("CardFrontSide", "RequestStatus"):
            p = line.get("Paced/9600/%s/%s" % (mode, c))
            if p is None or p.get("error_occurred") or "ratio" not in p:
                continue
            runs = int(p.get("runs", 1))
            label = "paced 9600 baud, %s %s / design floor" % (mode, c)
            if runs > 1:
                label += " (median of %d runs: %.3f to %.3f)" % (runs, p["ratio_lowest"], p["ratio_highest"])
            rows.append([label, fmt_time(us(p, "median_us")),
                         fmt_time(p["floor_ms"] * 1e3), "%.3f×" % p["ratio"], "≤ 1.02×", met(p["ratio"], 1.02)])
    t = line.get("Threads/8/overlapped/CardFrontSide")
    if t and not t.get("error_occurred"):
        bound = t.get("blocking_handoff_bound")
        rows.append(["8 threads / 1 thread, calls per second, device answering at once, beside the bound one "
                     "blocking hand-off a call leaves (%s)" % ("%.2f×" % bound if bound else "n/a"),
                     "%.1f/s" % t["threads_calls_per_s"], "%.1f/s" % t["one_thread_calls_per_s"],
                     "%.2f×" % t["ratio"], "for information", "—"])
        if bound:
            rows.append(["that bound: one thread's call / (the call + one bare OS hand-off of %s)"
                         % fmt_time(t["os_handoff_us"]), fmt_time(t["one_thread_call_us"] + t["os_handoff_us"]),
                         fmt_time(t["one_thread_call_us"]), "%.2f×" % bound, "for information", "—"])
    t1 = line.get("Threads/8/overlapped/CardFrontSide/think1ms")
    if t1 and not t1.get("error_occurred"):
        rows.append(["8 threads / 1 thread, calls per second, device answering after 1 ms",
                     "%.1f/s" % t1["threads_calls_per_s"], "%.1f/s" % t1["one_thread_calls_per_s"],
                     "%.3f×" % t1["ratio"], "≥ 0.95×", met(t1["ratio"], 0.95, False)])
        if "most_calls_spanned" in t:
            rows.append(["8 threads: most calls returned while one call was under way, its own included",
                         "%d calls" % t["most_calls_spanned"], "8 threads", "—", "≤ 9 calls",
                         met(t["most_calls_spanned"], 9)])
        rows.append(["8 threads: longest single call, in calls' time (p99: %.2f)" % t.get("p99_call_in_calls", 0),
                     fmt_time(t["longest_call_us"]), fmt_time(t["longest_call_us"] / t["longest_call_in_calls"]),
                     "%.2f calls" % t["longest_call_in_calls"], "≤ 8 calls", met(t["longest_call_in_calls"], 8)])
    for mode, budget in (("overlapped", 320), ("plain", 700)):
        r = line.get("Recovery/%s/1000" % mode)
        if r is None or r.get("error_occurred"):
            continue
        rows.append(["%s, calls with 1000 ms timeouts after an unanswered one: failed" % mode,
                     "%d of %d" % (r["failed_after"], r["calls_after"]), "0", "—", "none fails",
                     met(r["failed_after"], 0)])
        rows.append(["%s, the first of them" % mode, fmt_time(r["first_after_us"]), "about %d ms" % budget, "—",
                     "recovery quiet + one exchange", met(r["first_after_us"] / 1e3, budget * 1.1)])
    for c in ("CardFrontSide", "SettingPrintChar"):
        b = wine_client.get("WineClient/%s" % c)
        if b is None:
            continue
        if b.get("error"):
            rows.append(["Wine overlapped %s / bare Win32 client" % c, "failed: " + b["error"], "", "", "≤ 1.5×", "n/a"])
            continue
        if "overlapped_client_median_us" in b:
            rows.append(["Wine overlapped %s / the bare Win32 client on COM1 opened overlapped, as the DLL must "
                         "open it" % c,
                         fmt_time(b["library_median_us"]), fmt_time(b["overlapped_client_median_us"]),
                         "%.2f×" % b["overlapped_ratio"], "≤ 1.5×", met(b["overlapped_ratio"], 1.5)])
        rows.append(["Wine overlapped %s / the bare Win32 client on COM1 opened plainly" % c,
                     fmt_time(b["library_median_us"]), fmt_time(b["client_median_us"]), "%.2f×" % b["ratio"],
                     "for information", "—"])
    w(table(["Figure", "Measured", "Reference", "Ratio", "Goal", "Met"], rows) + "\n")
    w("The design floor of the paced line is the wire time of every byte the call waits for plus the reception's "
      "gathering pauses, plus the settle time where the reception waits it: behind a query's reply and behind a "
      "command reply with more than its echo and status byte (see *Paced line*). A call's time in the thread "
      "figure is the threaded run's wall time per call: with calls let in in turn, a call waits for the seven "
      "other threads' calls and its own, so the count of calls that return while it is under way is at most 8, "
      "or 9 where the call that had just left the port counts its return after this call began (the count is "
      "taken outside the lock); a call that overtook it would make more. Its time also carries the spread of "
      "those 8 calls' times and the machine's scheduling.\n")


def tool_figures(w, tool, tool_before=None, before=None):
    """quarnctl: the console's call beside the library's, the start-up, decode;
    with the quarnctl of an earlier revision beside it when it was measured."""
    if not tool:
        return
    # Each runs once: Google Benchmark names it ".../iterations:1".
    tool = {name.split("/iterations:")[0]: b for name, b in tool.items()}
    tool_before = {name.split("/iterations:")[0]: b for name, b in (tool_before or {}).items()}
    w("## The tool\n")
    w("`bench/tool_bench.cpp`: a `POST /api/call` to `quarnctl console` (built-in simulator) and the library's "
      "own call against the same simulated device served the same way (the simulator's line server on a pty) "
      "taken in turns; `quarnctl --version` started and waited for, beside `/bin/true`; `quarnctl decode` of a "
      "100 MB trace, with its peak memory beside that of a 10 MB trace. Medians.\n")
    def earlier(name, key, shown):
        b = tool_before.get(name)
        return shown(b[key]) if b and not b.get("error_occurred") and key in b else "n/a"

    rows = []
    for c in ("CardFrontSide", "RequestStatus"):
        b = tool.get("Console/%s" % c)
        if b is None or b.get("error_occurred"):
            continue
        added = b["added_us"] / 1e3
        rows.append(["console call %s / the library's call" % c, fmt_time(b["console_median_us"]),
                     fmt_time(b["library_median_us"]), "+%.2f ms" % added, "≤ +2 ms", met(added, 2),
                     earlier("Console/%s" % c, "console_median_us", fmt_time)])
    b = tool.get("StartUp/Version")
    if b and not b.get("error_occurred"):
        rows.append(["`quarnctl --version` / `/bin/true`", fmt_time(b["version_median_us"]),
                     fmt_time(b["true_median_us"]), ratio(b["version_median_us"], b["true_median_us"]),
                     "≤ 4 ms", met(b["version_median_us"] / 1e3, 4),
                     earlier("StartUp/Version", "version_median_us", fmt_time)])
    b = tool.get("Decode/Trace")
    if b and not b.get("error_occurred"):
        rows.append(["`quarnctl decode` of %d MB" % b["trace_mb"], "%.2f s" % b["decode_s"], "", "", "≤ 2.5 s",
                     met(b["decode_s"], 2.5), earlier("Decode/Trace", "decode_s", lambda v: "%.2f s" % v)])
        rows.append(["its peak memory / that of a trace a tenth as long", "%d KB" % b["max_rss_kb"],
                     "%d KB" % b["max_rss_kb_tenth"], ratio(b["max_rss_kb"], b["max_rss_kb_tenth"], 2), "flat",
                     met(b["max_rss_kb"] / b["max_rss_kb_tenth"], 1.1),
                     earlier("Decode/Trace", "max_rss_kb", lambda v: "%d KB" % v)])
    header = ["Figure", "Measured", "Reference", "Difference", "Goal", "Met"]
    if tool_before:
        header.append("Before (%s)" % (before or "?"))
    else:
        rows = [r[:-1] for r in rows]
    w(table(header, rows) + "\n")


def threads_and_recovery(w, line, line_before, before, threads_before_note):
    """Several threads on one port, and the calls after an unanswered one."""
    w("## 7. Several threads on one port\n")
    w("`CardFrontSide` in overlapped mode, the device answering at once, and again with a device that "
      "answers each frame after 1 ms: 200 calls from one thread, then as "
      "many again from 8 threads at once on the same port (25 each), in turns, ten times. The port's lock "
      "lets calls in in the order they came and wakes, at each hand-off, the next call's thread alone, which "
      "sleeps in the operating system until then; it wakes that thread once already when the call under way "
      "has its reply and only its ACK is left, so that the thread, finding it is not its turn yet and going "
      "back to sleep, is woken at the hand-off on a processor that is awake. One such hand-off, measured bare between two threads "
      "(a mutex and a condition variable, the next thread asleep; the median of 2000), costs %s here: added to "
      "one thread's call it bounds what 8 threads can reach with waits that block, before the woken thread's "
      "first reads on a processor that was idle. The longer the device takes, the less of a call the hand-off "
      "is.%s\n" % (
          fmt_time(line.get("Threads/8/overlapped/CardFrontSide", {}).get("os_handoff_us")),
          " *Before* is the library of revision `%s`." % before if before else ""))
    rows = []
    for label, data, name in (("this build", line, "Threads/8/overlapped/CardFrontSide"),
                              ("this build, device answering after 1 ms", line,
                               "Threads/8/overlapped/CardFrontSide/think1ms"),
                              ("before", line_before, "Threads/8/overlapped/CardFrontSide")):
        t = data.get(name)
        if t is None:
            continue
        if t.get("error_occurred"):
            rows.append([label, "failed: " + t.get("error_message", ""), "", "", "", ""])
            continue
        rows.append([label, fmt_time(t["one_thread_call_us"]), "%.1f/s" % t["one_thread_calls_per_s"],
                     "%.1f/s" % t["threads_calls_per_s"], "%.2f×" % t["ratio"],
                     "%s (%.2f calls)" % (fmt_time(t["longest_call_us"]), t["longest_call_in_calls"]),
                     "%.2f calls" % t["p99_call_in_calls"] if "p99_call_in_calls" in t else "n/a",
                     "%d" % t["most_calls_spanned"] if "most_calls_spanned" in t else "n/a"])
    w(table(["Library", "One thread: call", "One thread: calls per second", "8 threads: calls per second",
             "8 / 1", "8 threads: longest call", "8 threads: p99 call", "Most calls returned during one"],
            rows) + "\n")
    if threads_before_note:
        w(threads_before_note + "\n")

    w("## 8. After an unanswered call\n")
    w("`CardFrontSide` against a device that leaves one call unanswered (600 ms timeout, `LINK_ERR_TIMEOUT`) "
      "and then answers every frame at once; three calls follow with the timeout shown, three rounds. The "
      "first call after the unanswered one pays the recovery: input is dropped until the line has been quiet "
      "for 300 ms. Medians over the rounds.%s\n" % (
          " *Before* is the library of revision `%s`." % before if before else ""))
    rows = []
    for label, data in (("this build", line), ("before", line_before)):
        for mode in ("overlapped", "plain"):
            for timeout in ("1000", "3000"):
                r = data.get("Recovery/%s/%s" % (mode, timeout))
                if r is None:
                    continue
                if r.get("error_occurred"):
                    rows.append([label, mode, timeout + " ms", "failed: " + r.get("error_message", ""), "", ""])
                    continue
                rows.append([label, mode, timeout + " ms", fmt_time(r["first_after_us"]), fmt_time(r["then_us"]),
                             "%d of %d" % (r["failed_after"], r["calls_after"])])
    w(table(["Library", "Mode", "Timeout", "First call after", "Calls after that", "Failed"], rows) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--frames", required=True)
    ap.add_argument("--frames-traced", help="the frame benchmark with QUARN_TRACE set")
    ap.add_argument("--line", required=True)
    ap.add_argument("--wine")
    ap.add_argument("--wine-note", default="")
    ap.add_argument("--syscalls", help="per-call system calls by name, JSON from scripts/bench")
    ap.add_argument("--syscalls-before", help="the same against the earlier revision's library")
    ap.add_argument("--machine", required=True, help="JSON with machine facts")
    ap.add_argument("--wine-wait", help="the waits under Wine, JSON from scripts/bench")
    ap.add_argument("--wine-client", help="the DLL beside a bare Win32 client under Wine, JSON from scripts/bench")
    ap.add_argument("--before", help="the earlier revision measured side by side")
    ap.add_argument("--line-before", action="append", default=[],
                    help="the line benchmarks against the earlier revision's library (one or more files)")
    ap.add_argument("--threads-before-note", default="", help="why the thread figure before is missing")
    ap.add_argument("--wine-before", help="the round trips of the earlier revision's DLL under Wine")
    ap.add_argument("--wine-wait-before", help="the waits of the earlier revision's DLL under Wine")
    ap.add_argument("--tool", help="quarnctl's figures, JSON from bench/tool_bench.cpp")
    ap.add_argument("--tool-before", help="the same figures of the earlier revision's quarnctl")
    ap.add_argument("--out", required=True)
    ap.add_argument("--svg", required=True)
    args = ap.parse_args()

    frames, _ = load(args.frames)
    line, context = load(args.line)
    wine = {}
    if args.wine and os.path.exists(args.wine):
        with open(args.wine) as f:
            wine = {b["name"]: b for b in json.load(f).get("benchmarks", [])}
    with open(args.machine) as f:
        machine = json.load(f)
    def named(path):
        if not path or not os.path.exists(path):
            return {}
        with open(path) as f:
            return {b["name"]: b for b in json.load(f).get("benchmarks", [])}
    wine_wait = named(args.wine_wait)
    wine_before = named(args.wine_before)
    wine_wait_before = named(args.wine_wait_before)
    line_before, context_before = {}, {}
    for path in args.line_before:
        runs, ctx = load(path)
        line_before.update(runs)
        context_before = context_before or ctx
    wine_client = named(args.wine_client)
    # The two runs must have loaded two different files.
    if line_before and context.get("quarn_library_id") == context_before.get("quarn_library_id"):
        raise SystemExit("report.py: the run before loaded the same library as this one (%s)"
                         % context.get("quarn_library", "?"))
    def plain_json(path):
        if not path or not os.path.exists(path):
            return {}
        with open(path) as f:
            return json.load(f)
    syscalls = plain_json(args.syscalls)
    syscalls_before = plain_json(args.syscalls_before)

    doc = []
    w = doc.append
    w("# Performance\n")
    w("Where the time of a command goes, measured against what the serial line allows. "
      "Generated by `scripts/bench` (do not edit by hand); the plot is "
      "[performance-roundtrip.svg](performance-roundtrip.svg).\n")
    w("Run on %s; %s. Build: %s, %s. Google Benchmark %s.\n" % (
        machine.get("date", "?"), machine.get("cpu", "?"), machine.get("build", "Release"),
        machine.get("compiler", "?"), machine.get("benchmark", "?")))
    w("Kernel %s. Wine: %s.\n" % (machine.get("kernel", "?"), machine.get("wine", "not run")))
    if context.get("quarn_library"):
        w("Library measured: `%s`%s.\n" % (os.path.basename(context["quarn_library"]), (
            "; before: `%s` of revision `%s`, loaded by its path" % (
                os.path.basename(context_before.get("quarn_library", "?")), args.before)) if line_before else ""))

    rt = lambda mode, call: line.get("RoundTrip/%s/%s" % (mode, call))
    base = {c: us(rt("baseline", c), "median_us") for c in CALLS}
    ovl = {c: us(rt("overlapped", c), "median_us") for c in CALLS}
    pln = {c: us(rt("plain", c), "median_us") for c in CALLS}

    # Summary.
    w("## Where the time goes\n")
    frame_times = [real_us(b) for n, b in frames.items() if n.startswith("Frame/")]
    frame_times = [t for t in frame_times if t is not None]
    if frame_times:
        w("- The library's own work for a command (argument tests, frame, BCC, exchange bookkeeping) costs "
          "%s to %s per call with the line taken away, and allocates nothing." % (
              fmt_time(min(frame_times)), fmt_time(max(frame_times))))
    if ovl["CardFrontSide"] and base["CardFrontSide"]:
        w("- Over a pty with the device answering at once, an overlapped-mode (COM1) exchange takes %s "
          "(median), %s the %s of plain termios reads and writes doing the same bytes." % (
              fmt_time(ovl["CardFrontSide"]), ratio(ovl["CardFrontSide"], base["CardFrontSide"]),
              fmt_time(base["CardFrontSide"])))
    if pln["CardFrontSide"]:
        w("- A plain-mode (COM3) exchange takes %s whatever the line: its stale-input read (1024 bytes asked) "
          "and its gathering read (512 asked) each wait out the port's 200 ms read time-out, because a reply "
          "never holds that many bytes. That is the prescribed behaviour, kept as it is; it is %s the baseline." % (
              fmt_time(pln["CardFrontSide"]), ratio(pln["CardFrontSide"], base["CardFrontSide"])))
    w("- On a paced line an overlapped-mode exchange takes the wire time plus at least one 50 ms gathering "
      "pause: the first gathering read comes right behind the STX, finds the frame unfinished and pauses. At "
      "115200 baud every reply frame (at most 513 bytes) is in within that one pause, so for short frames the "
      "pause, not the line, decides the time of a call; at 9600 baud a reply of more than about 47 bytes "
      "behind its STX takes a second pause.")
    silent = line.get("Wait/silent/overlapped/CardFrontSide")
    if silent and not silent.get("error_occurred"):
        w("- The waits block in the operating system: the answer-byte wait and the STX hunt take what is "
          "waiting, else wait in a pending one-byte read until a byte comes or the caller's time runs out, and "
          "`pause` sleeps. A "
          "`CardFrontSide` that waits %s for a silent device costs %s of processor time (%.3f %% of the "
          "wall time; see *Waiting, beside the library before*).\n" % (fmt_time(silent["wall_ms"] * 1e3), fmt_time(silent["cpu_ms"] * 1e3),
                                         100 * silent["cpu_share"]))

    goals(w, line, wine_client)
    tool_figures(w, named(args.tool), named(args.tool_before), args.before)

    # 1. Frame building.
    w("## 1. Frame building\n")
    w("Each command called through its export with valid arguments over a line that is memory "
      "(`bench/memory_line.cpp`): the device on it checks the frame's STX, ETX and BCC and answers at once, "
      "so a call costs the library's own work only: the argument tests, building the frame and its BCC, and "
      "the exchange's bookkeeping. Time per call, mean over Google Benchmark's iterations.\n")
    rows = []
    for name, b in frames.items():
        if not name.startswith("Frame/"):
            continue
        rows.append([name[len("Frame/"):], fmt_time(real_us(b)), fmt_time(cpu_us(b)),
                     fmt_num(b.get("allocs_per_call"), 0) if not b.get("error_occurred") else "failed"])
    w(table(["Command", "Time per call", "CPU per call", "Heap allocations per call"], rows) + "\n")
    xrows = []
    for name, b in frames.items():
        if name.startswith("XorCheck/"):
            xrows.append([name.split("/")[1] + " bytes", fmt_time(real_us(b)),
                          "%.2f GB/s" % (b.get("bytes_per_second", 0) / 1e9)])
    if xrows:
        w("`XorCheck` alone:\n")
        w(table(["Length", "Time", "Throughput"], xrows) + "\n")
    if args.frames_traced:
        traced, _ = load(args.frames_traced)
        w("The line trace (`QUARN_TRACE`) side by side: the same binary without the variable (the rows above; "
          "each transfer tests one flag) and with it set to a file (each transfer appends one text line). "
          "Heap allocations stay 0 either way.\n")
        trows = []
        for name, b in frames.items():
            t = traced.get(name)
            if not name.startswith("Frame/") or t is None:
                continue
            trows.append([name[len("Frame/"):], fmt_time(real_us(b)), fmt_time(real_us(t)),
                          ratio(real_us(t), real_us(b)), fmt_num(t.get("allocs_per_call"), 0)])
        w(table(["Command", "Trace off", "Trace on", "On / off", "Heap allocations, trace on"], trows) + "\n")

    # 2. Round trips.
    w("## 2. Round trip over a pty\n")
    w("The library (`libQuarnDll.so`, the POSIX platform) on the slave side of a pty, the simulated device on "
      "the master side answering at once (`bench/device_line.cpp`), COM1 (overlapped mode) and COM3 (plain "
      "mode) mapped to the slave through `QUARN_COM1`/`QUARN_COM3`. The baseline (`bench/baseline_link.cpp`) "
      "writes the same frame, reads the answer byte and the reply frame with blocking termios reads of known "
      "length and writes the ACK: the floor of the pty and of the simulator's thread.\n")
    rows = []
    for c in CALLS:
        o, p, bl = rt("overlapped", c), rt("plain", c), rt("baseline", c)
        rows.append([call_label(c),
                     "%s / %s" % (fmt_time(us(o, "median_us")), fmt_time(us(o, "p99_us"))),
                     "%s / %s" % (fmt_time(us(p, "median_us")), fmt_time(us(p, "p99_us"))),
                     "%s / %s" % (fmt_time(us(bl, "median_us")), fmt_time(us(bl, "p99_us"))),
                     ratio(us(o, "median_us"), us(bl, "median_us")),
                     ratio(us(p, "median_us"), us(bl, "median_us"))])
    w(table(["Call", "Overlapped median / p99", "Plain median / p99", "Baseline median / p99",
             "Overlapped / baseline", "Plain / baseline"], rows) + "\n")
    samples = {m: int(rt(m, "CardFrontSide").get("samples", 0)) if rt(m, "CardFrontSide") else 0
               for m in ("overlapped", "plain", "baseline")}
    w("Samples per figure: %d overlapped, %d plain, %d baseline. Ratios are of the medians.\n" % (
        samples["overlapped"], samples["plain"], samples["baseline"]))
    paused = sum(int(rt("overlapped", c).get("paused_samples", 0)) for c in CALLS if rt("overlapped", c))
    total = sum(int(rt("overlapped", c).get("samples", 0)) for c in CALLS if rt("overlapped", c))
    w("An overlapped-mode reception pauses 50 ms whenever the rest of the reply frame is not yet in the pty "
      "at its first gathering read; with the device answering at once that happened in %d of %d overlapped "
      "samples%s. On a real line it happens every time (see *Paced line*).\n"
      % (paused, total, ", too few to reach the p99" if paused * 100 < total else ", which the p99 shows"))
    w("![Round trip against payload size](performance-roundtrip.svg)\n")

    # 3. Paced line.
    w("## 3. Paced line\n")
    w("The same calls, and `PImg` on a 4,000-byte file, with every byte spaced as a line of 9600 or 115200 "
      "baud carries it (10 bits a character), in both directions. The floor is the least time the line and "
      "the prescribed waits allow: the wire time of every byte the call waits for (command frame, answer "
      "byte, reply frame; the closing ACK is handed to the port, not awaited), plus each 50 ms gathering "
      "pause the reception must take and the settle time where it waits it, plus in plain mode the 200 ms "
      "read time-outs of the stale-input read and of each gathering read. The waits count millisecond ticks "
      "and end when the tick counter reaches their bound, so a run of waits (the pauses and the settle "
      "behind the STX, or plain mode's gathering reads) can end up to one tick early: the floor counts each "
      "run one tick short. For `PImg` it is the sum over its lines (in overlapped mode each line's frame also "
      "queues behind the previous line's ACK on the wire; in plain mode that ACK crosses during the "
      "stale-input read). Each sample of a single call starts, untimed, once the previous call's ACK has "
      "crossed and at a point of the millisecond tick that moves on from sample to sample: calls made one "
      "right behind the other would all start at the same point of the tick and show that point's time, up "
      "to a whole tick off. Measured: median of the samples. The measured / floor of the 9600-baud "
      "overlapped `CardFrontSide` and `RequestStatus`, the verdicts of *Goals*, is the median over seven runs "
      "of five samples each (the lowest and the highest run are given there): a single run's figure moves "
      "from run to run by more than the goal's margin.\n")
    rows = []
    for baud in ("9600", "115200"):
        for mode in ("overlapped", "plain"):
            for c in CALLS + ["PImg"]:
                b = line.get("Paced/%s/%s/%s" % (baud, mode, c))
                if b is None:
                    continue
                if b.get("error_occurred"):
                    rows.append([baud, mode, call_label(c), "failed: " + b.get("error_message", ""), "", "", "", ""])
                    continue
                label = call_label(c) + (" (%d lines)" % b.get("lines", 0) if c == "PImg" else "")
                rows.append([baud, mode, label, fmt_time(us(b, "median_us")),
                             fmt_time(b.get("floor_ms", 0) * 1000), "%.3f" % b.get("ratio", 0),
                             fmt_time(cpu_us(b)), fmt_num(b.get("syscalls_per_call"), 0)])
    w(table(["Baud", "Mode", "Call", "Measured", "Floor", "Measured / floor", "CPU per call",
             "System calls per call"], rows) + "\n")
    w("The CPU and system-call columns show what a call costs the processor on a real line: in both modes "
      "it sleeps in the operating system while the bytes cross, in overlapped mode in its pending reads and "
      "gathering pauses, in plain mode in its blocking reads.\n")

    # 4. Cost.
    w("## 4. Cost per exchange\n")
    w("Heap allocations are counted by replacing the allocation functions of the benchmark binary (the malloc "
      "family and `operator new`); only the calling thread's are counted, after `OpenCom`, so the simulator's "
      "thread does not count. System calls are counted by the kernel's syscall-entry tracepoint for the "
      "calling thread (`perf_event_open`; where tracefs is not mounted the benchmark mounts it first, as "
      "`perf` does). CPU time is the calling thread's. Any command that allocates fails "
      "the benchmark run.\n")
    rows = []
    for c in CALLS:
        for mode in ("overlapped", "plain", "baseline"):
            b = rt(mode, c)
            if b is None:
                continue
            rows.append([call_label(c), mode, fmt_time(real_us(b)), fmt_time(cpu_us(b)),
                         fmt_num(b.get("syscalls_per_call"), 1),
                         fmt_num(b.get("allocs_per_call"), 0) if mode != "baseline" else "—"])
    w(table(["Call", "Mode", "Round trip (mean)", "CPU per call (mean)", "System calls per call",
             "Heap allocations per call"], rows) + "\n")
    if syscalls:
        w("System calls of the calling thread by name, per call (from `strace -f`, difference of two runs of "
          "different length so that set-up cancels; strace slows the calls, so the polling counts are lower "
          "than without it):\n")
        rows = []
        for mode, counts in syscalls.items():
            top = sorted(counts.items(), key=lambda kv: -kv[1])
            rows.append([mode, ", ".join("%s %.1f" % (k, v) for k, v in top if v >= 0.05)])
        w(table(["Run", "Per call"], rows) + "\n")
    w("Every device command, overlapped mode, device answering at once (round trip: median; CPU and system "
      "calls: mean per call):\n")
    rows = []
    for name, b in line.items():
        if not name.startswith("Cost/"):
            continue
        if b.get("error_occurred"):
            rows.append([name[5:], "failed: " + b.get("error_message", ""), "", "", ""])
            continue
        rows.append([name[5:], fmt_time(us(b, "median_us")), fmt_time(cpu_us(b)),
                     fmt_num(b.get("syscalls_per_call"), 1),
                     fmt_num(b.get("allocs_per_call"), 0)])
    w(table(["Command", "Round trip", "CPU", "System calls", "Heap allocations"], rows) + "\n")
    pimg = [b for n, b in line.items() if n.startswith("Paced/") and n.endswith("/PImg") and not b.get("error_occurred")]
    if pimg:
        w("`PImg` is not a command: it opens its file with the C library's `fopen`, which allocates the "
          "stream (%s allocations per transfer); its line-by-line commands allocate nothing.\n"
          % fmt_num(pimg[0].get("allocs_per_call"), 0))

    # 5. Wine.
    w("## 5. Under Wine\n")
    if wine:
        w("The 32-bit `QuarnDll.dll` (mingw-w64) called by a Windows program (`bench/wine/wine_roundtrip.cpp`) "
          "under Wine, COM1 and COM3 mapped (registry, `HKLM\\Software\\Wine\\Ports`) to the slave of a pty "
          "whose master is served by the same simulated device as in *Round trip over a pty*. Timed with "
          "`QueryPerformanceCounter`.\n")
        rows = []
        for c in CALLS:
            for mode in ("overlapped", "plain"):
                b = wine.get("Wine/%s/%s" % (mode, c))
                n = rt(mode, c)
                if b is None:
                    continue
                if b.get("error"):
                    rows.append([call_label(c), mode, "failed: " + b["error"], "", ""])
                    continue
                rows.append([call_label(c), mode,
                             "%s / %s" % (fmt_time(b.get("median_us")), fmt_time(b.get("p99_us"))),
                             "%s / %s" % (fmt_time(us(n, "median_us")), fmt_time(us(n, "p99_us"))),
                             ratio(b.get("median_us"), us(n, "median_us"))])
        w(table(["Call", "Mode", "Wine median / p99", "Native median / p99", "Wine / native"], rows) + "\n")
    if args.wine_note:
        w(args.wine_note + "\n")
    if not wine and not args.wine_note:
        w("Not run.\n")

    # 6. Waiting, and the library before.
    w("## 6. Waiting, beside the library before\n")
    w("`CardFrontSide` in overlapped mode (COM1) against a device that never answers (the call waits its "
      "whole 3000 ms timeout and returns `LINK_ERR_TIMEOUT`) and against one that answers 500 ms after it "
      "took the frame. Processor time is the calling thread's (`CLOCK_THREAD_CPUTIME_ID` natively, "
      "`GetThreadTimes` under Wine, which counts in 10 ms steps there); answer latency is the longest time "
      "from the device's answer to the call's return (the call's time less 500 ms). Natively the device is "
      "`bench/device_line.cpp`; under Wine `bench/device_main.cpp` with `--silent` or `--think 500`.%s\n" % (
          (" The columns *before* are the same binaries against the library of revision `%s`, measured in "
           "the same run." % args.before) if args.before else ""))
    has_before = bool(line_before) or bool(wine_wait_before)
    rows = []
    def wait_row(where, kind, name, b, before):
        def cells(x):
            if x is None:
                return ["n/a"] * 3
            if x.get("error_occurred") or x.get("error"):
                return ["failed", "", ""]
            wall, cpu, share = x.get("wall_ms"), x.get("cpu_ms"), x.get("cpu_share")
            lat = x.get("latency_max_ms") if kind == "late" else None
            return ["%s in %s (%.3f %%)" % (fmt_time(cpu * 1e3), fmt_time(wall * 1e3), 100 * share),
                    fmt_time(lat * 1e3) if lat is not None else "—", ""]
        now, old = cells(b), cells(before)
        row = [where, name, now[0], now[1]]
        if has_before:
            row += [old[0], old[1]]
        rows.append(row)
    for kind, label in (("silent", "silent device, 3000 ms"), ("late", "answer after 500 ms")):
        wait_row("native", kind, label, line.get("Wait/%s/overlapped/CardFrontSide" % kind),
                 line_before.get("Wait/%s/overlapped/CardFrontSide" % kind))
        if wine_wait:
            wait_row("Wine", kind, label, wine_wait.get("WineWait/%s" % kind),
                     wine_wait_before.get("WineWait/%s" % kind))
    header = ["Where", "Wait", "Processor time in wall time", "Answer latency (max)"]
    if has_before:
        header += ["Before: processor time", "Before: answer latency"]
    w(table(header, rows) + "\n")
    if line_before or wine_before:
        w("Round trips and cost, device answering at once (medians; system calls of the calling thread per "
          "call as in *Cost per exchange*):\n")
        rows = []
        samples = 0
        for c in ("CardFrontSide", "RequestStatus"):
            sb, sbb = line.get("SideBySide/overlapped/%s" % c), line_before.get("SideBySide/overlapped/%s" % c)
            def side(x):
                if x is None or x.get("error_occurred"):
                    return "n/a"
                return "%s, %.2f× the bare termios client's %s" % (
                    fmt_time(x["library_median_us"]), x["ratio"], fmt_time(x["baseline_median_us"]))
            rows.append(["native overlapped round trip, %s" % call_label(c), side(sb), side(sbb)])
            samples = int(sb.get("samples", 0)) if sb else samples
        for c in ("CardFrontSide",):
            cb, cbb = line.get("Cost/%s" % c), line_before.get("Cost/%s" % c)
            def traced(counts):
                per = counts.get("overlapped, %s" % c)
                if not per:
                    return "n/a"
                top = sorted(per.items(), key=lambda kv: -kv[1])
                return "%.1f (%s)" % (sum(per.values()), ", ".join("%s %.1f" % kv for kv in top if kv[1] >= 0.05))
            rows.append(["system calls per overlapped %s (strace)" % c, traced(syscalls), traced(syscalls_before)])
            rows.append(["heap allocations per %s" % c, fmt_num(cb.get("allocs_per_call") if cb else None, 0),
                         fmt_num(cbb.get("allocs_per_call") if cbb else None, 0)])
            p, pb = line.get("Paced/9600/overlapped/%s" % c), line_before.get("Paced/9600/overlapped/%s" % c)
            rows.append(["paced 9600 baud, measured / floor",
                         "%.3f" % p["ratio"] if p and "ratio" in p else "n/a",
                         "%.3f" % pb["ratio"] if pb and "ratio" in pb else "n/a"])
            for mode in ("overlapped", "plain"):
                for call in CALLS:
                    b, bb = wine.get("Wine/%s/%s" % (mode, call)), wine_before.get("Wine/%s/%s" % (mode, call))
                    if b is None or bb is None:
                        continue
                    rows.append(["Wine %s round trip, %s" % (mode, call_label(call)),
                                 fmt_time(b.get("median_us")) + " (%s before)" % ratio(b.get("median_us"),
                                                                                       bb.get("median_us"), 2),
                                 fmt_time(bb.get("median_us"))])
        w(table(["Figure", "This build", "Before (%s)" % (args.before or "?")], rows) + "\n")
        w("Native round trips: the library's call and the bare termios client's exchange taken in turns, each "
          "on a pty and simulated device of its own, %d samples of each; medians.\n" % samples)

    threads_and_recovery(w, line, line_before, args.before, args.threads_before_note)

    w("## How to run\n")
    w("`scripts/bench` builds the benchmarks in Release (`build/bench`), runs them in full, runs the Wine part "
      "when a mingw-w64 compiler and Wine are present, and writes this file. `scripts/bench --no-wine` leaves "
      "Wine out; `scripts/bench --before REV` measures the library of git revision REV beside this one "
      "(see *Waiting, beside the library before*). `ctest` runs a smoke pass of each benchmark binary (`bench_smoke_frames`, "
      "`bench_smoke_line`, `bench_smoke_tool`: a few iterations of everything, fails when a call fails or a command "
      "allocates).\n")

    with open(args.out, "w") as f:
        f.write("\n".join(doc))
    svg_plot(line, args.svg)


if __name__ == "__main__":
    main()
