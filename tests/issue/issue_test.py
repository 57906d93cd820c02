#!/usr/bin/env python3
"""quarnctl issue against quarn-sim on a pty, with the simulator's log of
the printed cards (each card's texts on a line) to count the prints:

    issue_test.py --quarnctl Q --sim S --samples DIR [--wine-ports DIR] TABLE

With --wine-ports, Q is quarnctl.exe, run under Wine (tests/issue/wine_issue.sh
gives the folder in which quarn-sim's link is COM1).

sample     the sample's 100 cards, each printed once
bad_input  each bad list, template or journal gets its message with its
           place, and nothing is printed
changed_list
           an edited list and template against the journal, and keys in
           the operator's options
faults     each fault mid-run, then resumes until the run is whole: every
           card printed exactly once, the uncertain ones named and decided
           as an operator would, from what the device printed; then killed
killed     quarnctl SIGKILLed at random moments, each followed by a resume:
           every card printed once. The count of SIGKILLs is
           QUARN_ISSUE_KILLS (default 50; 20 under Wine)
lock       a second run on a journal in use is refused before it prints
interrupt  Ctrl-C mid-run, then a resume: every card printed once (the
           faults table runs it natively)
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT_MS = "300"  # each call's; short, so a dead line is found fast

# A short card: two texts that name it and the print, with a print timeout
# shorter than the late answer of the fault table.
FAULT_TEMPLATE = """
[list]
key = "member"
[card]
side = "front"
clear = true
[[text]]
x = 16
y = 24
text = "{member}"
[[text]]
x = 16
y = 48
text = "{name}"
[print]
command = "PrintDischarge"
flags = [1]
timeout_ms = 400
[[stop]]
status = 0x31
meaning = "out of cards"
action = "Load cards and run the same command again"
"""


def write(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


def fault_list(cards):
    return "member,name\r\n" + "".join("C%03d,Holder %d\r\n" % (i, i) for i in range(1, cards + 1))


class Sim:
    """quarn-sim on a pty behind `link`, logging prints to `log`."""

    def __init__(self, sim, work, log, args=(), wine_ports=None, port=1):
        self.link = os.path.join(wine_ports or work, "com%d" % port)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        self.process = subprocess.Popen([sim, "--link", self.link, "--quiet", "--print-log", log, *args],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.link):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise SystemExit("quarn-sim did not start")
            time.sleep(0.01)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class Case:
    def __init__(self, options, work, cards=0, template=FAULT_TEMPLATE):
        self.options, self.work = options, work
        os.makedirs(work, exist_ok=True)
        self.list = os.path.join(work, "list.csv")
        self.card = os.path.join(work, "card.toml")
        self.log = os.path.join(work, "printed.txt")
        self.cards = cards
        if cards:
            write(self.list, fault_list(cards))
            write(self.card, template)
        write(self.log, "")
        self.sim = None
        self.port = 1

    def start_sim(self, *args):
        self.stop_sim()
        self.sim = Sim(self.options.sim, self.work, self.log, args, self.options.wine_ports, self.port)

    def stop_sim(self):
        if self.sim:
            self.sim.stop()
            self.sim = None

    def command(self, *extra):
        if self.options.wine_ports:
            # Under Wine an even-parity open leaves the input's parity check
            # on the pty, and the next open on it is refused (see "Even
            # parity under Wine" in docs/troubleshooting.md): each run
            # starts from the pty as a fresh one is.
            subprocess.run(["stty", "-F", self.sim.link, "-inpck"], check=True)
        # Under Wine COM1 is the link itself.
        tool = [self.options.wine_loader, self.options.quarnctl] if self.options.wine_ports else [self.options.quarnctl, "--device",
                                                                                 self.sim.link]
        paths = [self.path(word) for word in (self.list, "--card", self.card, *extra)]
        return [*tool, "--port", str(self.port), "--timeout", TIMEOUT_MS, "issue", *paths]

    def path(self, word):
        """A file's name as the tool takes it: on drive Z: under Wine, where
        a leading / would read as an option."""
        return "Z:" + word if self.options.wine_ports and word.startswith("/") else word

    def run(self, *extra):
        return subprocess.run(self.command(*extra), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=120)

    def printed(self):
        with open(self.log) as f:
            return [line.rstrip("\n") for line in f]

    def texts(self, card):
        return "C%03d|Holder %d" % (card, card)

    def decide(self, stderr):
        """The operator's decision for each uncertain card the run names:
        done if the device printed it, else print it again."""
        decisions = []
        if "uncertain" in stderr:
            # As the operator waits for the device to finish: a print
            # command still on its way is carried out before the look.
            time.sleep(0.5)
        for card in sorted(set(int(n) for n in re.findall(r"card (\d+) \(\w+\) is uncertain", stderr))):
            printed = self.texts(card) in self.printed()
            decisions += ["--mark-done" if printed else "--reissue", str(card)]
        return decisions

    def decide_from_journal(self):
        """The decisions for the cards the journal leaves uncertain ("sent" last)."""
        last = {}
        if os.path.exists(self.list + ".journal"):
            with open(self.list + ".journal") as f:
                for line in f:
                    if line.endswith("\n") and '"card"' in line:
                        entry = json.loads(line)
                        last[entry["card"]] = entry["state"]
        return self.decide("".join("card %d (C%03d) is uncertain\n" % (card, card)
                                   for card, state in last.items() if state == "sent"))

    def resume_to_end(self, row):
        """Runs again, deciding uncertain cards, until the run is whole."""
        for _ in range(20):
            before = len(self.printed())
            result = self.run()
            if result.returncode == 0:
                return result
            decisions = self.decide(result.stderr)
            if not decisions:
                raise AssertionError("%s: a resume stopped without an uncertain card:\n%s" % (row, result.stderr))
            if len(self.printed()) != before:
                raise AssertionError("%s: a run with an uncertain card printed before the operator decided" % row)
            result = self.run(*decisions)
            if result.returncode == 0:
                return result
        raise AssertionError("%s: no end after 20 resumes" % row)

    def check_once(self, row):
        printed = self.printed()
        for card in range(1, self.cards + 1):
            count = printed.count(self.texts(card))
            if count != 1:
                raise AssertionError("%s: card %d printed %d times; prints: %s" % (row, card, count, printed))
        if len(printed) != self.cards:
            raise AssertionError("%s: %d prints for %d cards" % (row, len(printed), self.cards))


def wait_for_prints(case, count, limit=60):
    deadline = time.monotonic() + limit
    while len(case.printed()) < count:
        if time.monotonic() > deadline:
            raise AssertionError("the run did not reach %d prints" % count)
        time.sleep(0.005)


def test_sample(options, work):
    case = Case(options, work)
    for name in os.listdir(options.samples):
        shutil.copy(os.path.join(options.samples, name), work)
    case.list = os.path.join(work, "members.csv")
    case.card = os.path.join(work, "member-card.toml")
    case.start_sim()
    if not options.wine_ports:
        preview_three(case, work)
    report = os.path.join(work, "report.csv")
    started = time.monotonic()
    result = case.run("--report", report)
    seconds = time.monotonic() - started
    case.stop_sim()
    assert result.returncode == 0, result.stdout + result.stderr
    assert "summary: 100 done (100 in this run, 0 before), 0 failed, 0 uncertain" in result.stdout, result.stdout
    # Off a terminal, a line a card, counting the list's cards.
    lines = result.stdout.splitlines()
    assert lines[1].startswith("1/100 card 1 (M-0001) done ") and lines[100].startswith("100/100 card 100 "), lines[:2]
    with open(case.list) as f:
        rows = [line.rstrip("\r\n").split(",") for line in f][1:]
    printed = case.printed()
    assert len(printed) == 100, printed
    for row, texts in zip(rows, printed):
        # The card's first text is "{first} {last}", its second names the member.
        assert texts.startswith("%s %s|" % (row[1], row[2])) and ("member " + row[0]) in texts, (row, texts)
    with open(report) as f:
        lines = f.read().splitlines()
    assert len(lines) == 101 and all(",done," in line for line in lines[1:]), lines[:3]
    journal = os.path.getsize(case.list + ".journal")
    print("sample: 100 cards in %.1f s (%.1f cards/min); journal %d bytes, %.0f bytes a card"
          % (seconds, 6000 / seconds, journal, journal / 100))
    print(result.stdout.splitlines()[-1])


def preview_three(case, work):
    """The preview of the first three cards: a picture each and the contact
    sheet, and nothing printed."""
    with open(case.list) as f:
        first_three = f.read().splitlines(True)[:4]
    whole_list, case.list = case.list, os.path.join(work, "three.csv")
    write(case.list, "".join(first_three))
    preview = os.path.join(work, "preview")
    # A folder given with its slash names its files as without it.
    result = case.run("--dry-run", "--preview", preview + "/")
    assert result.returncode == 0 and "dry run: nothing was sent" in result.stdout, result.stdout + result.stderr
    with open(os.path.join(preview, "contact-sheet.svg")) as f:
        sheet = f.read()
    assert all(os.path.exists(os.path.join(preview, "card-%04d.svg" % n)) for n in (1, 2, 3)), os.listdir(preview)
    assert sheet.count("<svg") == 4 and "card 3 (M-0003)" in sheet, sheet[:400]
    assert case.printed() == [], case.printed()
    assert "and %s/contact-sheet.svg" % preview in result.stdout, result.stdout
    if shutil.which("rsvg-convert"):
        with open(os.path.join(preview, "contact-sheet.png"), "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    case.list = whole_list


def test_bad_input(options, work):
    good_list = fault_list(3)
    over_long = "member,name\r\nC001,Holder 1\r\nC002," + "x" * 81 + "\r\nC003,Holder 3\r\n"
    rows = [
        # name, list, template, journal, the message's text
        ("missing column", good_list, FAULT_TEMPLATE.replace("{name}", "{nickname}"), None,
         r"card\.toml line 14: the column 'nickname' is not in the list"),
        ("over-long text", over_long, FAULT_TEMPLATE, None,
         r"list\.csv row 2 \(line 3\), column name: text 2: 81 bytes; the line takes 80"),
        ("non-ASCII text", "member,name\r\nC001,Jos\u00e9\r\n", FAULT_TEMPLATE, None,
         r"list\.csv row 1 \(line 2\), column name: text 2: '\u00e9' in column 'name' is not a character the printer has"),
        ("every fault told", "member,name\r\nC001,\u00e9\r\nC002," + "y" * 90 + "\r\n", FAULT_TEMPLATE, None,
         r"row 1 \(line 2\), column name(.|\n)*row 2 \(line 3\), column name(.|\n)*2 faults found"),
        ("malformed CSV", "member,name\r\nC001,\"Holder 1\r\nC002,Holder 2\r\n", FAULT_TEMPLATE, None,
         r"list\.csv line 2: not valid CSV"),
        ("ragged row", "member,name\r\nC001,Holder,extra\r\n", FAULT_TEMPLATE, None,
         r"list\.csv line 2 \(row 1\): 3 fields where the header names 2 columns"),
        ("unknown template key", good_list, FAULT_TEMPLATE.replace("y = 24", "y = 24\ncolour = 3"), None,
         r"card\.toml line 10: unknown key 'colour' in \[\[text\]\]"),
        ("number out of range", good_list, FAULT_TEMPLATE.replace("x = 16\ny = 24", "x = 320\ny = 24"), None,
         r"row 1 \(line 2\), column \(template\): text 1 x: '320' is not a whole number from 0 to 319"),
        ("journal of another list", good_list, FAULT_TEMPLATE,
         '{"run":"started","list_sha256":"00","template_sha256":"00","cards":3}\n',
         r"list\.csv\.journal line 1: the journal is of another list or template"),
        ("journal cut mid-line", good_list, FAULT_TEMPLATE, lambda lines: lines[0] + lines[1] + lines[2][:10],
         r"list\.csv\.journal line 3: cut short(.|\n)*truncate -s \d+ "),
        ("journal line removed", good_list, FAULT_TEMPLATE, lambda lines: "".join(lines[:2] + lines[3:]),
         r"list\.csv\.journal line 3: is numbered 4: a line before it is missing, or lines are out of order"),
        ("journal lines swapped", good_list, FAULT_TEMPLATE, lambda lines: "".join(lines[:1] + lines[2:0:-1] + lines[3:]),
         r"list\.csv\.journal line 2: is numbered 3"),
        ("journal emptied", good_list, FAULT_TEMPLATE, lambda lines: "",
         r"list\.csv\.journal is empty(.|\n)*delete it and run again"),
        ("journal sent after done", good_list, FAULT_TEMPLATE,
         lambda lines: "".join(lines[:4]) + '{"card":1,"n":5,"state":"sent"}\n',
         r"list\.csv\.journal line 5: card 1 goes from done by 'send', which no run writes"),
    ] + [
        # A journal line naming a card outside the 3-card list, as sent.
        ("journal card %s" % card, good_list, FAULT_TEMPLATE,
         lambda lines, card=card: lines[0] + '{"card":%s,"n":2,"state":"sent"}\n' % card,
         r"list\.csv\.journal line 2: card %s is not in the list, which has 3 cards" % card)
        for card in ("0", "4", "1000000", "18446744073709551615")
    ]
    # A whole run's journal of the same list and template, to change as a
    # crash or a hand would.
    run = Case(options, os.path.join(work, "probe"), cards=3)
    run.start_sim()
    run.run()
    run.stop_sim()
    with open(run.list + ".journal") as f:
        probe = f.read().splitlines(True)
    for name, listed, template, journal, message in rows:
        case = Case(options, os.path.join(work, name.replace(" ", "-")))
        write(case.list, listed)
        write(case.card, template)
        journal_path = case.list + ".journal"
        case.start_sim()
        if callable(journal):
            write(journal_path, journal(probe))
        elif journal is not None:
            write(journal_path, journal)
        result = case.run()
        case.stop_sim()
        assert result.returncode != 0, name
        assert re.search(message, result.stderr), "%s: expected /%s/ in:\n%s" % (name, message, result.stderr)
        assert case.printed() == [], "%s: printed %s" % (name, case.printed())
        print("bad input: %-24s %s" % (name, result.stderr.strip().splitlines()[0]))
    unnumbered_journal(options, work, probe)


def unnumbered_journal(options, work, probe):
    """A journal written before lines were numbered is read as it is, and
    numbered on from its end."""
    case = Case(options, os.path.join(work, "unnumbered"), cards=3)
    write(case.list + ".journal", "".join(re.sub(r'"n":\d+,', "", line) for line in probe))
    case.start_sim()
    result = case.run()
    case.stop_sim()
    assert result.returncode == 0 and "3 done (0 in this run, 3 before)" in result.stdout, result.stdout + result.stderr
    with open(case.list + ".journal") as f:
        last = json.loads(f.read().splitlines()[-1])
    assert last["run"] == "resumed" and last["n"] == len(probe) + 1, last
    assert case.printed() == [], case.printed()


def test_faults(options, work):

    def killed_sim(case, k, then):
        """The plug pulled at card k: the simulator ends once k - 1 cards are
        printed, and `then` is what the resume finds on the line."""
        case.start_sim()
        run = subprocess.Popen(case.command(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wait_for_prints(case, k - 1)
        case.stop_sim()
        out, err = run.communicate(timeout=60)
        assert run.returncode != 0 and "stopped" in err, err
        for args in then:
            case.start_sim(*args)
            result = case.run()
            assert result.returncode != 0, result.stdout
        case.start_sim()

    def plug(case):
        killed_sim(case, 4, [])

    def silent(case):
        killed_sim(case, 3, [("--silent",)])

    def nak_storm(case):
        # Five NAKs in a row end an exchange; three are ridden out.
        killed_sim(case, 3, [("--nak", "5")])
        case.start_sim("--nak", "3")

    def out_of_cards(case):
        case.start_sim("--status-after", "4:0x31")
        result = case.run()
        assert result.returncode != 0 and "out of cards" in result.stderr, result.stderr
        assert len(case.printed()) == 4, case.printed()
        case.start_sim()

    def late_print(case):
        # The print is answered after its 400 ms: the card is printed, and uncertain.
        case.start_sim("--print-delay", "700")
        result = case.run()
        assert "card 1 (C001) is uncertain" in result.stderr, result.stderr
        assert ("uncertain: card 1 (C001): run again with --mark-done 1 (it was printed) or --reissue 1 "
                "(print it again)") in result.stdout, result.stdout
        case.start_sim()

    def interrupt(case):
        interrupted(case)

    def interrupt_on_terminal(case):
        # On a terminal the bar's line is ended before the summary.
        case.start_sim()
        leader, follower = os.openpty()
        run = subprocess.Popen(case.command(), stdout=follower, stderr=subprocess.PIPE, text=True)
        os.close(follower)
        wait_for_prints(case, 2)
        run.send_signal(signal.SIGINT)
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the run ended and closed the terminal
                break
            if not chunk:
                break
            shown += chunk
        os.close(leader)
        run.communicate(timeout=60)
        text = shown.decode()
        assert re.search(r"\r\[#+ +\] [2-7]/8  .*\r?\nsummary: ", text), repr(text)

    rows = [("pulled plug at card 4", plug, 8), ("silent device", silent, 6), ("NAK storm", nak_storm, 6),
            ("out of cards at card 5", out_of_cards, 8), ("late answer to the print", late_print, 4),
            ("Ctrl-C", interrupt, 8), ("Ctrl-C on a terminal", interrupt_on_terminal, 8)]
    for name, fault, cards in rows:
        case = Case(options, os.path.join(work, name.replace(" ", "-")), cards=cards)
        started = time.monotonic()
        fault(case)
        case.resume_to_end(name)
        case.stop_sim()
        case.check_once(name)
        print("fault: %-26s every card printed once (%.1f s)" % (name, time.monotonic() - started))

    test_killed(options, work)


def interrupted(case):
    """Ctrl-C after two prints: the card under way is finished, and the run
    stops before the next. Under Wine the helper gives it a console and
    sends Ctrl-C there; natively it is SIGINT."""
    case.start_sim()
    command = case.command()
    if case.options.wine_ports:
        command = [command[0], case.options.console_interrupt, case.path(case.log), "2", *command[1:]]
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if not case.options.wine_ports:
        wait_for_prints(case, 2)
        run.send_signal(signal.SIGINT)
    out, err = run.communicate(timeout=60)
    match = re.search(r"stopped on request before card (\d+)", err)
    assert run.returncode == 1 and match, out + err
    card = int(match.group(1))
    assert len(case.printed()) == card - 1, (case.printed(), err)
    # The resume counts the whole list, the cards done before as done.
    result = case.run()
    assert result.returncode == 0 and result.stdout.splitlines()[1].startswith("%d/8 card %d " % (card, card)), \
        result.stdout


def test_interrupt(options, work):
    case = Case(options, os.path.join(work, "interrupt"), cards=8)
    interrupted(case)
    case.stop_sim()
    case.check_once("Ctrl-C")
    print("Ctrl-C: every card printed once")


def test_killed(options, work):
    """SIGKILL of quarnctl at random points, each followed by a resume. The
    print is answered late (within its timeout), so kills often fall
    between the print command and its answer."""
    # Under Wine a program takes a moment to start, and the kills spread
    # over that moment too.
    kills = int(os.environ.get("QUARN_ISSUE_KILLS", "20" if options.wine_ports else "50"))
    latest = 1.2 if options.wine_ports else 0.12
    rng = random.Random(int(os.environ.get("QUARN_ISSUE_SEED", "26")))
    case = Case(options, os.path.join(work, "sigkill"), cards=30)
    case.start_sim("--print-delay", "60")
    started = time.monotonic()
    uncertain = 0
    for _ in range(kills):
        decisions = case.decide_from_journal()
        uncertain += len(decisions) // 2
        run = subprocess.Popen(case.command(*decisions), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0.0, latest))
        run.send_signal(signal.SIGKILL)
        run.wait()
    case.resume_to_end("SIGKILL")
    case.stop_sim()
    case.check_once("SIGKILL")
    print("fault: %d SIGKILLs of quarnctl, %d left a card uncertain; every card printed once (%.1f s)"
          % (kills, uncertain, time.monotonic() - started))


def test_lock(options, work):
    """A second run on a journal in use: refused before it prints, naming
    the run that holds it; the first run goes on to the end."""
    case = Case(options, os.path.join(work, "lock"), cards=6)
    case.start_sim("--print-delay", "150")
    first = subprocess.Popen(case.command(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wait_for_prints(case, 1)
    # The second run has a printer of its own.
    other = Case(options, os.path.join(work, "other"))
    other.list, other.card, other.port = case.list, case.card, 2
    other.start_sim()
    second = other.run()
    other.stop_sim()
    # On the same printer too: the journal is looked at before the port.
    same = case.run()
    during = len(case.printed())
    out, err = first.communicate(timeout=120)
    case.stop_sim()
    assert other.printed() == [], other.printed()
    assert second.returncode != 0 and re.search(
        r"list\.csv\.journal is in use by another run \(pid \d+ on [^,]+, started \d{4}-\d\d-\d\dT[\d:]+Z\): "
        r"nothing was sent", second.stderr), second.stderr
    assert same.returncode != 0 and "journal is in use by another run" in same.stderr, same.stderr
    assert first.returncode == 0, out + err
    assert during < 6, "the first run ended before the second began"
    case.check_once("lock")
    print("lock: %s" % second.stderr.strip().splitlines()[0])


def test_changed_list(options, work):
    """An edited list against its journal: refused with what changed, then
    --accept-changed-list prints only the rows whose key the journal does not
    know; an edited template is refused; a card is decided by its key."""
    case = Case(options, os.path.join(work, "changed"), cards=3)
    case.start_sim()
    assert case.run().returncode == 0
    # C002 renamed, C000 put first and C004 added: the done cards move rows.
    write(case.list, "member,name\r\nC000,Holder 0\r\nC001,Holder 1\r\nC002,Renamed\r\nC003,Holder 3\r\n"
                     "C004,Holder 4\r\n")
    result = case.run()
    assert result.returncode != 0 and len(case.printed()) == 3, result.stdout + result.stderr
    for told in (r"list\.csv changed since \S+list\.csv\.journal began",
                 r"card 2 \(C002\) is done and its row \(now row 3\) was edited: it is not printed again",
                 r"2 rows have keys the journal does not know", r"run again with --accept-changed-list"):
        assert re.search(told, result.stderr), "expected /%s/ in:\n%s" % (told, result.stderr)
    result = case.run("--accept-changed-list")
    assert result.returncode == 0 and "3 cards kept as the journal has them" in result.stdout, \
        result.stdout + result.stderr
    assert case.printed()[3:] == ["C000|Holder 0", "C004|Holder 4"], case.printed()
    # The journal now follows the edited list: a plain run has nothing to do.
    result = case.run()
    assert result.returncode == 0 and len(case.printed()) == 5, result.stdout + result.stderr

    write(case.card, FAULT_TEMPLATE.replace("y = 48", "y = 50"))
    result = case.run()
    assert result.returncode != 0 and re.search(r"the template \S+card\.toml changed since this journal began",
                                                result.stderr), result.stderr
    write(case.card, FAULT_TEMPLATE)

    # An uncertain card decided by its key: the print is answered too late.
    case.start_sim("--print-delay", "700")
    write(case.list, "member,name\r\nC000,Holder 0\r\nC001,Holder 1\r\nC002,Renamed\r\nC003,Holder 3\r\n"
                     "C004,Holder 4\r\nC005,Holder 5\r\n")
    result = case.run("--accept-changed-list")
    assert "card 6 (C005) is uncertain" in result.stderr, result.stderr
    case.start_sim()
    time.sleep(0.5)
    result = case.run("--mark-done", "C005")
    assert result.returncode == 0 and case.printed().count("C005|Holder 5") == 1, result.stdout + result.stderr
    result = case.run("--reissue", "C999")
    assert result.returncode != 0 and "there is no card with the key 'C999'" in result.stderr, result.stderr
    case.stop_sim()
    print("changed list: refused with its changes, then only new keys printed; the template's change refused; "
          "a card decided by its key")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quarnctl", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--wine-ports")
    parser.add_argument("--wine-loader", default="wine")
    parser.add_argument("--console-interrupt")
    tables = {"sample": test_sample, "bad_input": test_bad_input, "faults": test_faults, "killed": test_killed,
              "lock": test_lock, "interrupt": test_interrupt, "changed_list": test_changed_list}
    parser.add_argument("table", choices=sorted(tables))
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quarn-issue-")
    try:
        tables[options.table](options, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
