#!/usr/bin/env python3
"""The card queue against a PostgreSQL server of the test's own, with
stations (quarnctl issue --queue) each on its own quarn-sim whose print log
counts what was printed:

    queue_test.py --quarnctl Q --sim S import|stations|kills|uncertain|cut_started|cut_sent|restart|stop_offline|tls|odbc

import    faults in the list or template insert nothing; a second import
          of the same list names the run; a taken name is refused
stations  8 stations issue one run: every card printed exactly once
uncertain a station whose print got no answer claims no more until the
          operator decides; the others go on; a done card reissued
kills     stations killed mid-card (seeded, QUARN_QUEUE_SEED) and replaced:
          no card printed twice or lost; each uncertain card is decided
          from the print logs with queue mark-done / reissue
cut_started, cut_sent
          one station behind a TCP proxy that is cut while its card is
          started (silently: the lease runs out, another station prints it)
          or sent (with FIN: uncertain, then settled by the station)
restart   the server stopped at once mid-run and started again: the
          stations go on, every card once, none left uncertain
stop_offline
          a station waiting on a paused run while the server is gone
          stops on SIGTERM
odbc      two stations and the operator through the ODBC backend
tls       a server that takes TLS only, with a certificate made here and a
          password: the stations work through sslmode=require and the
          password is shown nowhere
"""
import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "issue"))
from issue_test import FAULT_TEMPLATE, Sim, fault_list, write  # noqa: E402
from pg_server import PgServer  # noqa: E402
from tcp_proxy import TcpProxy  # noqa: E402

TIMEOUT_MS = "300"


def texts(card):
    return "C%03d|Holder %d" % (card, card)


class Fleet:
    """A run of `cards` in the queue and station slots, each with its own simulator."""

    def __init__(self, options, work, pg, cards, url=None, template=FAULT_TEMPLATE):
        self.options, self.work, self.pg, self.cards = options, work, pg, cards
        self.url = url or pg.url()
        self.list, self.card = os.path.join(work, "list.csv"), os.path.join(work, "card.toml")
        write(self.list, fault_list(cards))
        write(self.card, template)
        self.sims, self.logs, self.stations = [], [], []

    def quarnctl(self, *args, check=True):
        result = subprocess.run([self.options.quarnctl, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, timeout=120)
        if check and result.returncode != 0:
            raise AssertionError("quarnctl %s: %s%s" % (" ".join(args), result.stdout, result.stderr))
        return result

    def queue(self, *args, check=True):
        return self.quarnctl("queue", *args, "--queue", self.url, check=check)

    def import_run(self):
        self.queue("import", self.list, "--card", self.card, "--name", "run1")

    def add_sims(self, count, *sim_args):
        for i in range(count):
            folder = os.path.join(self.work, "slot%d" % len(self.sims))
            os.makedirs(folder, exist_ok=True)
            log = os.path.join(folder, "printed.txt")
            write(log, "")
            self.sims.append(Sim(self.options.sim, folder, log, sim_args))
            self.logs.append(log)
            self.stations.append(None)

    def start_station(self, slot, lease="3", url=None):
        out = open(os.path.join(self.work, "station%d-%d.log" % (slot, time.monotonic_ns())), "w")
        self.stations[slot] = subprocess.Popen(
            [self.options.quarnctl, "--port", "1", "--device", self.sims[slot].link, "--timeout", TIMEOUT_MS,
             "issue", "--queue", url or self.url, "--run", "run1", "--lease", lease,
             "--journal", os.path.join(self.work, "slot%d" % slot, "station.journal")],
            stdout=out, stderr=subprocess.STDOUT)
        self.stations[slot].log = out.name

    def wait_stations(self, limit=120):
        deadline = time.monotonic() + limit
        for station in self.stations:
            if station is None:
                continue
            station.wait(timeout=max(1, deadline - time.monotonic()))

    def station_logs(self):
        return "".join(open(os.path.join(self.work, n)).read() for n in sorted(os.listdir(self.work)) if n.startswith("station"))

    def printed(self):
        lines = []
        for log in self.logs:
            with open(log) as f:
                lines += [line.rstrip("\n") for line in f]
        return lines

    def status(self):
        return json.loads(self.queue("status", "--run", "run1", "--json").stdout)

    def check_once(self, what):
        printed = self.printed()
        for card in range(1, self.cards + 1):
            count = printed.count(texts(card))
            assert count == 1, "%s: card %d printed %d times" % (what, card, count)
        assert len(printed) == self.cards, "%s: %d prints for %d cards" % (what, len(printed), self.cards)
        run = self.status()["runs"][0]
        assert run["states"] == {"done": self.cards}, (what, run["states"])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def start_all(self, count, *sim_args):
        """`count` slots with a station each."""
        first = len(self.sims)
        self.add_sims(count, *sim_args)
        for slot in range(first, first + count):
            self.start_station(slot)

    def stop(self):
        for station in self.stations:
            if station and station.poll() is None:
                station.kill()
                station.wait()
        for sim in self.sims:
            sim.stop()


def test_import(options, work):
    with PgServer() as pg:
        fleet = Fleet(options, work, pg, 3)
        bad = os.path.join(work, "bad.csv")
        # Two faults in two rows: both told, nothing inserted.
        write(bad, "member,name\r\nC001," + "x" * 81 + "\r\nC002,Jos\u00e9\r\n")
        result = fleet.queue("import", bad, "--card", fleet.card, check=False)
        assert result.returncode == 1, result.stdout + result.stderr
        assert "row 1 (line 2), column name" in result.stderr and "row 2 (line 3), column name" in result.stderr
        assert "2 faults found; nothing was inserted into the queue" in result.stderr, result.stderr
        assert pg.sql("SELECT to_regclass('quarn_runs') IS NULL") == "t"
        broken = os.path.join(work, "broken.toml")
        write(broken, FAULT_TEMPLATE.replace("{name}", "{nickname}"))
        result = fleet.queue("import", fleet.list, "--card", broken, check=False)
        assert "the column 'nickname' is not in the list" in result.stderr, result.stderr

        fleet.import_run()
        assert pg.sql("SELECT string_agg(number || ':' || key || ':' || state, ' ' ORDER BY number) FROM quarn_cards") \
            == "1:C001:pending 2:C002:pending 3:C003:pending"
        assert pg.sql("SELECT fields::text FROM quarn_cards WHERE number = 2") == '["C002", "Holder 2"]'
        result = fleet.queue("import", fleet.list, "--card", fleet.card, check=False)
        assert result.returncode == 1 and "is already the run 'run1' in the queue; nothing was inserted" in result.stderr
        other = os.path.join(work, "other.csv")
        write(other, fault_list(4))
        result = fleet.queue("import", other, "--card", fleet.card, "--name", "run1", check=False)
        assert "the queue has a run named 'run1' already: give another --name" in result.stderr, result.stderr
        assert pg.sql("SELECT count(*) FROM quarn_cards") == "3"
        # A list with ';' between its fields, as issue takes it.
        semi = os.path.join(work, "semi.csv")
        write(semi, "member;name\r\nS001;Semi 1\r\n")
        fleet.queue("import", semi, "--card", fleet.card, "--delimiter", ";")
        assert pg.sql("SELECT c.fields::text FROM quarn_cards c JOIN quarn_runs r ON r.id = c.run"
                      " WHERE r.name = 'semi'") == '["S001", "Semi 1"]'
        # The schema is made once and kept at its version.
        assert pg.sql("SELECT version FROM quarn_schema") == "1"


def test_stations(options, work):
    with PgServer() as pg:
        with Fleet(options, work, pg, 240) as fleet:
            fleet.import_run()
            fleet.start_all(8, "--think", "2")
            fleet.wait_stations()
            assert all(s.returncode == 0 for s in fleet.stations), fleet.station_logs()
            fleet.check_once("8 stations")
            print("stations: cards per station", [len(open(log).read().splitlines()) for log in fleet.logs])
            events = fleet.queue("journal", "run1").stdout.splitlines()
            assert json.loads(events[0])["run"] == "imported" and len(events) == 1 + 3 * 240, events[:3]


def decide_uncertain(fleet):
    """The operator's decisions, from what the devices printed."""
    decided = []
    for run in json.loads(fleet.queue("status", "--uncertain", "--json").stdout):
        for card in run["uncertain"]:
            printed = texts(card["card"]) in fleet.printed()
            fleet.queue("mark-done" if printed else "reissue", "run1", card["key"])
            decided.append((card["card"], printed))
    return decided


def test_kills(options, work):
    seed = int(os.environ.get("QUARN_QUEUE_SEED", "1"))
    rng = random.Random(seed)
    with PgServer() as pg:
        with Fleet(options, work, pg, 150) as fleet:
            fleet.import_run()
            # A print takes 40 ms: long enough for some kills to land after it went out.
            fleet.start_all(4, "--think", "2", "--print-delay", "40")
            for _ in range(12):
                time.sleep(rng.uniform(0.05, 0.3))
                slot = rng.randrange(4)
                if fleet.stations[slot].poll() is None:
                    fleet.stations[slot].send_signal(signal.SIGKILL)
                    fleet.stations[slot].wait()
                fleet.start_station(slot)
            fleet.wait_stations()
            journal = [json.loads(line) for line in fleet.queue("journal", "run1").stdout.splitlines()]
            sent = {e["card"] for e in journal if e.get("state") == "sent"}
            time.sleep(0.5)  # a print on its way is carried out before the operator looks
            decided = decide_uncertain(fleet)
            # Only a card whose print may have gone out is uncertain.
            assert all(card in sent for card, _ in decided), decided
            fleet.start_station(0)
            fleet.wait_stations()
            fleet.check_once("kills (seed %d)" % seed)
            print("kills: seed %d, %d uncertain cards decided (%d marked done)"
                  % (seed, len(decided), sum(1 for _, p in decided if p)))


def wait_for(condition, what, limit=30):
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.05)


def test_uncertain(options, work):
    with PgServer() as pg:
        with Fleet(options, work, pg, 30) as fleet:
            fleet.import_run()
            # Slot 0 answers its prints after the print's 400 ms time-out.
            fleet.add_sims(1, "--print-delay", "1000")
            fleet.add_sims(1)
            fleet.start_station(0)
            wait_for(lambda: fleet.status()["runs"][0]["uncertain"], "no uncertain card")
            fleet.start_station(1)
            fleet.stations[1].wait(timeout=60)
            [card] = fleet.status()["runs"][0]["uncertain"]
            assert (card["card"], card["port"], card["step"]) == (1, 1, "print"), card
            log = open(fleet.stations[0].log).read()
            assert "card 1 (C001) is uncertain" in log and "claims no card until it is decided" in log, log
            assert fleet.stations[0].poll() is None, log
            refused = fleet.queue("mark-done", "run1", "C999", check=False)
            assert "run run1 has no card with the key or number 'C999'" in refused.stderr, refused.stderr
            wait_for(lambda: texts(1) in fleet.printed(), "the late print never came")
            fleet.queue("mark-done", "run1", "C001")
            fleet.stations[0].wait(timeout=30)
            assert fleet.stations[0].returncode == 0, open(fleet.stations[0].log).read()
            fleet.check_once("uncertain")
            journal = [json.loads(line) for line in fleet.queue("journal", "run1").stdout.splitlines()]
            decision = [e for e in journal if e.get("card") == 1][-1]
            assert decision["state"] == "done" and "@" in decision["by"] and decision["time"], decision
            # A spoiled card printed again by the operator's word.
            fleet.queue("reissue", "run1", "3")
            fleet.start_station(1)
            fleet.stations[1].wait(timeout=30)
            assert fleet.printed().count(texts(3)) == 2, fleet.printed()


def held_by(pg, state):
    """The card a station holds in `state`, and the station, or None."""
    found = pg.sql("SELECT number || ' ' || station FROM quarn_cards WHERE state = '%s' LIMIT 1" % state)
    return tuple(int(n) for n in found.split()) if found else None


def test_cut_started(options, work):
    """Slot 0 reaches the database through the proxy, which goes silent
    while its card is started: the lease runs out, slot 1 prints the card,
    and slot 0's later sent changes nothing."""
    with PgServer() as pg, Fleet(options, work, pg, 12) as fleet:
        proxy = TcpProxy(pg.port)
        try:
            fleet.import_run()
            fleet.add_sims(1, "--think", "200")
            fleet.add_sims(1)
            fleet.start_station(0, url=pg.url(port=proxy.port))
            wait_for(lambda: held_by(pg, "started"), "slot 0 claimed nothing")
            card, station = held_by(pg, "started")
            proxy.cut(fin=False)
            cut = time.monotonic()
            fleet.start_station(1)
            wait_for(lambda: pg.sql("SELECT state FROM quarn_cards WHERE number = %d" % card) != "started" or
                     pg.sql("SELECT station FROM quarn_cards WHERE number = %d" % card) != str(station), "never taken back")
            # The lease (3 s) and the once-a-second sweep (the benchmark
            # measures how soon); a busy machine gets a little more here.
            assert time.monotonic() - cut < 3 + 3, time.monotonic() - cut
            fleet.stations[1].wait(timeout=60)
            time.sleep(6)  # slot 0's statement gives up its silent connection
            proxy.mend()
            fleet.stations[0].wait(timeout=60)
            log = open(fleet.stations[0].log).read()
            assert "not printed" in log or "taken back" in log, log
            assert texts(card) not in open(fleet.logs[0]).read(), "slot 0 printed a card taken from it"
            fleet.check_once("cut while started")
        finally:
            proxy.close()


def station_id(fleet, slot):
    wait_for(lambda: "station " in open(fleet.stations[slot].log).read(), "slot %d did not start" % slot)
    return int(open(fleet.stations[slot].log).read().split()[1])


def test_cut_sent(options, work):
    """The proxy closes slot 0's connections while its print is out: the
    card is uncertain at once (the session is gone). Slot 0 gets the print's
    answer, and is killed before it reaches the database; started again on
    its journal, it writes the answer onto the card."""
    template = FAULT_TEMPLATE.replace("timeout_ms = 400", "timeout_ms = 5000")
    with PgServer() as pg, Fleet(options, work, pg, 12, template=template) as fleet:
        proxy = TcpProxy(pg.port)
        try:
            fleet.import_run()
            fleet.add_sims(1, "--print-delay", "2000")
            fleet.add_sims(1, "--think", "50")
            fleet.start_station(1)
            fleet.start_station(0, url=pg.url(port=proxy.port))
            station = station_id(fleet, 0)
            wait_for(lambda: held_by(pg, "sent") and held_by(pg, "sent")[1] == station, "slot 0 sent nothing")
            card, _ = held_by(pg, "sent")
            proxy.cut(fin=True)
            # Seen within a second or so (the benchmark measures it); a
            # busy machine gets more before the test calls it lost.
            wait_for(lambda: pg.sql("SELECT state FROM quarn_cards WHERE number = %d" % card) == "uncertain",
                     "not uncertain", limit=5)
            # The device logs the print as it takes it, and answers 2 s later.
            wait_for(lambda: texts(card) in open(fleet.logs[0]).read(), "the print never came")
            wait_for(lambda: '"answered"' in open(os.path.join(work, "slot0", "station.journal")).read(),
                     "the print's answer never came", limit=5)
            fleet.stations[0].kill()
            fleet.stations[0].wait()
            proxy.mend()
            fleet.start_station(0, url=pg.url(port=proxy.port))
            fleet.wait_stations()
            log = open(fleet.stations[0].log).read()
            assert "card %d, left answered by station %d: done" % (card, station) in log, log
            states = [e["state"] for e in map(json.loads, fleet.queue("journal", "run1").stdout.splitlines())
                      if e.get("card") == card]
            assert states[-3:] == ["sent", "uncertain", "done"], states
            assert fleet.printed().count(texts(card)) == 1, fleet.printed()
        finally:
            proxy.close()


def test_restart(options, work):
    with PgServer() as pg:
        with Fleet(options, work, pg, 160) as fleet:
            fleet.import_run()
            fleet.start_all(4, "--think", "2")
            wait_for(lambda: len(fleet.printed()) >= 40, "no 40 prints", limit=60)
            pg.stop("immediate")
            time.sleep(1.5)
            pg.start()
            fleet.wait_stations()
            logs = fleet.station_logs()
            assert all(s.returncode == 0 for s in fleet.stations), logs
            assert "the queue's database is gone" in logs and "the queue's database is back" in logs, logs
            fleet.check_once("restart")


def test_stop_offline(options, work):
    """A station waiting for cards while the server is gone stops on SIGTERM."""
    with PgServer() as pg:
        with Fleet(options, work, pg, 4) as fleet:
            fleet.import_run()
            fleet.queue("pause", "run1")
            fleet.start_all(1)
            log = lambda: open(fleet.stations[0].log).read()
            wait_for(lambda: "issuing run run1" in log(), "the station did not start")
            pg.stop("immediate")
            wait_for(lambda: "database is gone" in log(), "the station did not lose the server")
            fleet.stations[0].send_signal(signal.SIGTERM)
            assert fleet.stations[0].wait(timeout=10) == 1, log()
            assert "stopped on request" in log(), log()
            assert fleet.printed() == [], fleet.printed()


def test_tls(options, work):
    password = "Pw-s3cret-91"
    with PgServer(tls=True, password=password) as pg:
        url = pg.url(sslmode="require")
        with Fleet(options, work, pg, 20, url=url) as fleet:
            fleet.import_run()
            fleet.add_sims(1)
            fleet.start_station(0)
            fleet.wait_stations()
            fleet.check_once("tls")
            outputs = [fleet.station_logs(), fleet.queue("status").stdout, fleet.queue("journal", "run1").stdout]
            # Without TLS the server refuses: the stations above went through it.
            plain = fleet.quarnctl("queue", "status", "--queue", pg.url(sslmode="disable"), check=False)
            assert plain.returncode == 1 and "no pg_hba.conf entry" in plain.stderr, plain.stderr
            wrong = fleet.quarnctl("queue", "status", "--queue", url.replace(password, password + "x"), check=False)
            assert wrong.returncode == 1 and "password authentication failed" in wrong.stderr, wrong.stderr
            outputs += [plain.stderr, wrong.stderr]
            assert "***@127.0.0.1" in fleet.station_logs(), fleet.station_logs()
            assert not any(password in text for text in outputs), [t for t in outputs if password in t]
            # The password from a password file, as a site keeps it.
            passfile = os.path.join(work, "pgpass")
            write(passfile, "127.0.0.1:%d:*:quarn:%s\n" % (pg.port, password))
            os.chmod(passfile, 0o600)
            result = subprocess.run([options.quarnctl, "queue", "status", "--queue", pg.url(sslmode="require", with_password=False)],
                                    env={**os.environ, "PGPASSFILE": passfile}, capture_output=True, text=True)
            assert result.returncode == 0 and "20 done" in result.stdout, result.stdout + result.stderr


def test_odbc(options, work):
    """The same queue through the ODBC backend (unixODBC and Debian's
    PostgreSQL driver), with a password that is shown nowhere."""
    password = "Odbc-s3cret-77"
    with PgServer(password=password) as pg, Fleet(options, work, pg, 40, url=pg.odbc_url(password)) as fleet:
        fleet.import_run()
        fleet.start_all(2)
        fleet.wait_stations()
        assert all(s.returncode == 0 for s in fleet.stations), fleet.station_logs()
        fleet.check_once("odbc")
        logs = fleet.station_logs()
        assert "Pwd=***" in logs and password not in logs, logs
        wrong = fleet.quarnctl("queue", "status", "--queue", pg.odbc_url(password + "x"), check=False)
        assert wrong.returncode == 1 and "password authentication failed" in wrong.stderr, wrong.stderr
        assert password not in wrong.stderr, wrong.stderr


TESTS = {"import": test_import, "stations": test_stations, "kills": test_kills, "uncertain": test_uncertain,
         "cut_started": test_cut_started, "cut_sent": test_cut_sent, "restart": test_restart, "tls": test_tls,
         "odbc": test_odbc, "stop_offline": test_stop_offline}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quarnctl", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("test", choices=sorted(TESTS))
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quarn-queue-")
    started = time.monotonic()
    TESTS[options.test](options, work)
    print("%s: passed in %.1f s" % (options.test, time.monotonic() - started))


if __name__ == "__main__":
    main()
