#!/usr/bin/env python3
"""The card queue's figures, against a PostgreSQL server of its own:

    queue_bench.py --quarnctl Q --sim S --claims B [--quick]

- throughput: N stations (1, 4, 16, 32), each on its own quarn-sim whose
  print takes 100 ms, in cards a minute, beside N x one station's;
- database round trips a card (pg_stat_statements), heartbeats apart;
- how soon a killed station's sent card is uncertain (its session lost),
  and a stopped (SIGSTOP) one's (its lease run out);
- the queue alone (B), with 1 and 8 connections: whole cards a second
  (claim, sent, done) and claims a second.
Prints one JSON object."""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "queue"))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "issue"))
from pg_server import PgServer  # noqa: E402
from issue_test import FAULT_TEMPLATE  # noqa: E402
from queue_test import Fleet, held_by, wait_for  # noqa: E402

# A print answered within 30 s: the station waits for it, as for a real printer.
PATIENT_TEMPLATE = FAULT_TEMPLATE.replace("timeout_ms = 400", "timeout_ms = 30000")


def fresh(pg):
    """An empty queue, and the statement counts reset."""
    pg.sql("DROP TABLE IF EXISTS quarn_events, quarn_cards, quarn_stations, quarn_runs, quarn_schema")
    pg.sql("SELECT pg_stat_statements_reset()")


def throughput(options, pg, stations, cards_each, figures):
    fresh(pg)
    work = tempfile.mkdtemp(prefix="quarn-qbench-")
    with Fleet(options, work, pg, stations * cards_each) as fleet:
        fleet.import_run()
        fleet.add_sims(stations, "--print-delay", "100")
        started = time.monotonic()
        for slot in range(stations):
            fleet.start_station(slot, lease="30")
        fleet.wait_stations(limit=600)
        seconds = time.monotonic() - started
        if stations == 1:
            figures["round_trips_a_card"] = round(round_trips(pg, cards_each), 2)
        fleet.check_once("bench %d" % stations)
    return stations * cards_each / seconds * 60


def round_trips(pg, cards):
    """The statements a station makes for its cards (claims, sent, done and
    the last look for work), a card; the heartbeat's renewals and sweeps apart."""
    calls = pg.sql("SELECT sum(calls) FROM pg_stat_statements WHERE query LIKE '%quarn_cards%'"
                   " AND query NOT LIKE '%quarn_stations SET heartbeat%' AND query NOT LIKE '%pg_locks%'"
                   " AND query NOT LIKE '%INSERT INTO quarn_cards%' AND query NOT LIKE '%CREATE%'")
    return int(calls) / cards


def time_to_uncertain(options, pg, stop_signal):
    fresh(pg)
    work = tempfile.mkdtemp(prefix="quarn-qbench-")
    with Fleet(options, work, pg, 4, template=PATIENT_TEMPLATE) as fleet:
        fleet.import_run()
        fleet.add_sims(1, "--print-delay", "20000")
        fleet.add_sims(1)
        fleet.start_station(0, lease="3")
        wait_for(lambda: held_by(pg, "sent"), "no card sent")
        card, _ = held_by(pg, "sent")
        fleet.start_station(1, lease="3")
        time.sleep(0.5)
        fleet.stations[0].send_signal(stop_signal)
        stopped = time.monotonic()
        wait_for(lambda: pg.sql("SELECT state FROM quarn_cards WHERE number = %d" % card) == "uncertain",
                 "never uncertain", limit=30)
        seconds = time.monotonic() - stopped
        fleet.stations[0].send_signal(signal.SIGKILL)
    return seconds


def claims(options, pg, threads, cards, *mode):
    fresh(pg)
    result = subprocess.run([options.claims, str(threads), str(cards), *mode], capture_output=True, text=True,
                            env={**os.environ, "QUARN_TEST_QUEUE_URL": pg.url()}, check=True)
    return json.loads(result.stdout)["a_second"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quarnctl", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--claims", required=True)
    parser.add_argument("--quick", action="store_true", help="a short pass: N = 1 and 4, fewer cards")
    options = parser.parse_args()
    counts = [1, 4] if options.quick else [1, 4, 16, 32]
    cards_each = 10 if options.quick else 60
    figures = {"stations": {}}
    # Durable commits, as at a site.
    settings = ["shared_preload_libraries = 'pg_stat_statements'", "max_connections = 300", "fsync = on"]
    with PgServer(settings=settings) as pg:
        pg.sql("CREATE EXTENSION pg_stat_statements")
        for n in counts:
            figures["stations"][n] = round(throughput(options, pg, n, cards_each, figures), 1)
        one = figures["stations"][1]
        figures["share_of_n_times_one"] = {n: round(rate / (n * one), 3) for n, rate in figures["stations"].items()}
        figures["uncertain_after_kill_s"] = round(time_to_uncertain(options, pg, signal.SIGKILL), 2)
        figures["uncertain_after_stop_s"] = round(time_to_uncertain(options, pg, signal.SIGSTOP), 2)
        cards = 2000 if options.quick else 20000
        for threads in (1, 8):
            figures["cards_a_second_%d" % threads] = claims(options, pg, threads, cards)
            figures["claims_a_second_%d" % threads] = claims(options, pg, threads, cards, "claims")
    print(json.dumps(figures, indent=2))


if __name__ == "__main__":
    main()
