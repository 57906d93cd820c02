#!/usr/bin/env python3
"""quarnctl.exe (x64) under Wine as the operator and a station, reaching
the queue through ODBC: Wine's odbc32 hands over to the host's unixODBC and
Debian's PostgreSQL driver. Its import, then a station on COM1 (the native
quarn-sim on a pty): every card printed exactly once, the password shown
nowhere.

    wine_station_test.py --quarnctl Q.exe --sim S --with-peer wine-with-peer.sh --wine-run wine-run.sh
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "issue"))
from issue_test import FAULT_TEMPLATE, fault_list, write  # noqa: E402
from pg_server import PgServer  # noqa: E402

CARDS = 20
PASSWORD = "Wine-s3cret-5"


def windows_path(path):
    # A Windows program reads a leading '/' as an option's.
    return "Z:" + path.replace("/", "\\")


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=200)
    assert result.returncode == 0, result.stdout + result.stderr
    assert PASSWORD not in result.stdout + result.stderr, result.stdout + result.stderr
    return result


def main():
    parser = argparse.ArgumentParser()
    for option in ("--quarnctl", "--sim", "--with-peer", "--wine-run"):
        parser.add_argument(option, required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quarn-wine-queue-")
    write(os.path.join(work, "list.csv"), fault_list(CARDS))
    write(os.path.join(work, "card.toml"), FAULT_TEMPLATE)
    log = os.path.join(work, "printed.txt")
    write(log, "")
    with PgServer(password=PASSWORD) as pg:
        url = pg.odbc_url(PASSWORD)
        run([options.wine_run, options.quarnctl, "queue", "import", windows_path(os.path.join(work, "list.csv")),
             "--card", windows_path(os.path.join(work, "card.toml")), "--queue", url, "--name", "run1"])
        station = run([options.with_peer, "--com", "1", options.sim, "--link", "@LINK@", "--quiet", "--print-log", log,
                       "--", options.quarnctl, "--port", "1", "--timeout", "1000", "issue", "--queue", url, "--run",
                       "run1", "--journal", windows_path(os.path.join(work, "station.journal"))])
        assert "Pwd=***" in station.stdout and "no card of run run1 is left" in station.stdout, station.stdout
        status = run([options.wine_run, options.quarnctl, "queue", "status", "--queue", url])
        assert "%d done" % CARDS in status.stdout, status.stdout
    with open(log) as f:
        printed = [line.rstrip("\n") for line in f]
    expected = ["C%03d|Holder %d" % (n, n) for n in range(1, CARDS + 1)]
    assert printed == expected, printed
    print("wine station: %d cards through ODBC, each printed once" % CARDS)


if __name__ == "__main__":
    main()
