#!/usr/bin/env python3
"""quarnctl console --queue against a PostgreSQL server of the test's own:
a run with one uncertain card (its station's print answered too late),
refused over the API without the token, shown in headless Chromium with its
counts and the uncertain card, and reissued from the page after its
confirmation; the card's state is then read from the database. The
database's password is in the URL and must reach neither page nor API.

    console_queue_test.py --quarnctl Q --sim S [--screenshot PNG]
"""
import argparse
import os
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "issue"))
sys.path.insert(0, os.path.join(HERE, "..", "tool"))
from console_test import Console, find_program  # noqa: E402
from pg_server import PgServer  # noqa: E402
from queue_test import Fleet, wait_for  # noqa: E402

PASSWORD = "Console-s3cret-51"


def make_uncertain(fleet):
    """Card 1 uncertain on a station whose device answers its print after
    the print's time-out. The station is then stopped (SIGSTOP): its
    session stays, so it is live, and it claims nothing after the decision."""
    fleet.add_sims(1, "--print-delay", "1000")
    fleet.start_station(0)
    wait_for(lambda: fleet.status()["runs"][0]["uncertain"], "no uncertain card")
    fleet.stations[0].send_signal(signal.SIGSTOP)


def check_api(console, pg):
    refused = [
        ("GET", "/api/queue", None, {}, False),
        ("POST", "/api/queue/decide", {"run": "run1", "card": "C001", "decision": "reissue"}, {}, False),
        ("POST", "/api/queue/decide", {"run": "run1", "card": "C001", "decision": "reissue"},
         {"Origin": "http://attacker.example"}, True),
        ("GET", "/queue", None, {}, False),
    ]
    for method, path, body, headers, token in refused:
        status, answer = console.request(method, path, body=body, headers=headers, token=token)
        assert status == 403, (method, path, headers, status, answer)
    assert pg.sql("SELECT state FROM quarn_cards WHERE number = 1") == "uncertain"

    status, answer = console.request("POST", "/api/queue/decide", body={"run": "run1", "card": "C001",
                                                                        "decision": "forget"})
    assert status == 400 and "mark-done" in answer["error"], (status, answer)
    status, answer = console.request("POST", "/api/queue/decide", body={"run": "run1", "card": "C002",
                                                                        "decision": "mark-done"})
    assert status == 409 and answer["error"] == \
        "card 2 of run run1 is pending, neither uncertain nor done: the stations take care of it", answer
    status, answer = console.request("GET", "/api/queue")
    assert status == 200, answer
    [run] = answer["runs"]
    assert (run["run"], run["cards"], run["states"]) == ("run1", 5, {"pending": 4, "uncertain": 1}), run
    [card] = run["uncertain"]
    assert (card["card"], card["key"], card["port"], card["step"]) == (1, "C001", 1, "print"), card
    [station] = answer["stations"]
    assert (station["port"], station["host"] != "", station["heartbeat"][-1]) == (1, True, "Z"), station
    for path in ("/api/queue", "/queue", "/queue.js"):
        status, text = console.request("GET", path)
        assert PASSWORD not in str(text), path


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = find_program("QUARN_CHROMIUM", "chromium")
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1500,900",
                 "--user-data-dir=" + tempfile.mkdtemp(prefix="quarn-chromium-")]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    service = Service(executable_path=find_program("QUARN_CHROMEDRIVER", "chromedriver"))
    return webdriver.Chrome(service=service, options=options)


def check_page(console, pg, screenshot):
    from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    driver = browser()
    wait = WebDriverWait(driver, 15)
    try:
        driver.get(console.url.replace("/?token=", "/queue?token="))
        def counts(*states):
            """The run's counts as the page shows them (read afresh: the page builds its tables again)."""
            try:
                return tuple(driver.find_element(By.CSS_SELECTOR, 'tr[data-run="run1"] td[data-state="%s"]' % s).text
                             for s in states)
            except (NoSuchElementException, StaleElementReferenceException):
                return None

        wait.until(lambda d: counts("pending", "uncertain", "done") == ("4", "1", "0"))
        row = driver.find_element(By.CSS_SELECTOR, '#uncertain tr[data-card="1"]')
        assert row.text.startswith("run1 1 C001 ") and " COM1 " in row.text and " print " in row.text, row.text
        assert " COM1 " in driver.find_element(By.ID, "stations").text + " "
        assert PASSWORD not in driver.page_source
        row.find_element(By.CSS_SELECTOR, 'button[data-decision="reissue"]').click()
        confirm = driver.find_element(By.ID, "confirm")
        assert confirm.is_displayed() and "Card 1 (C001) of run run1: print it again?" in confirm.text, confirm.text
        # Nothing is decided before the confirmation.
        assert pg.sql("SELECT state FROM quarn_cards WHERE number = 1") == "uncertain"
        if screenshot:
            driver.save_screenshot(screenshot)
        driver.find_element(By.ID, "confirm-yes").click()
        wait.until(lambda d: "will be printed again" in d.find_element(By.ID, "decision").text)
        # A reissued card waits as a failed one does, for the next claim.
        wait.until(lambda d: counts("pending", "failed", "uncertain") == ("4", "1", "0"))
        assert "no uncertain card" in driver.find_element(By.ID, "uncertain").text
    finally:
        driver.quit()
    decided = pg.sql("SELECT c.state, e.state, e.code, e.by FROM quarn_cards c JOIN quarn_events e"
                     " ON e.run = c.run AND e.card = c.number WHERE c.number = 1 ORDER BY e.id DESC LIMIT 1")
    state, event, code, by = decided.split("|")
    assert (state, event, code) == ("failed", "failed", "reissued") and "@" in by, decided


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quarnctl", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--screenshot")
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quarn-queue-console-")
    started = time.monotonic()
    with PgServer(password=PASSWORD) as pg, Fleet(options, work, pg, 5) as fleet:
        fleet.import_run()
        make_uncertain(fleet)
        console = Console([options.quarnctl, "console", "--queue", fleet.url])
        try:
            assert "/queue?token=" in "".join(console.output) + console.process.stdout.readline()
            check_api(console, pg)
            check_page(console, pg, options.screenshot)
            console.stop()
        finally:
            console.kill()
    print("console: passed in %.1f s" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
