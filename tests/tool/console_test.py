#!/usr/bin/env python3
"""quarnctl console, run as a user runs it, checked over HTTP and in headless
Chromium driven by Selenium:

    console_test.py [--screenshot PNG] [--no-browser] [--device-sim QUARN-SIM] -- COMMAND...

COMMAND starts the console (e.g. `quarnctl console`, or quarnctl.exe under
Wine through wine-with-peer.sh); the test reads the URL it prints, checks
the token, Origin and Host rules and the refusal of bad input, drives the
page in the browser (the port picker, the kept history, the messages), and
ends the console with its Stop request.

With --device-sim the console runs on a real port (COMMAND gets --device
LINK): QUARN-SIM serves it on a pty, and the test kills the device while in
use, brings it back and reconnects, draws the preview from the layout calls,
and stops and kills the console server under the page.

Chromium and chromedriver are taken from QUARN_CHROMIUM and
QUARN_CHROMEDRIVER, else from PATH.
"""
import argparse
import http.client
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

STARTUP_SECONDS = 120  # Wine may set up its prefix first
WAIT_SECONDS = 30


class Console:
    def __init__(self, command):
        self.command = command
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        start_new_session=True)
        self.output = []
        deadline = time.monotonic() + STARTUP_SECONDS
        url = None
        while url is None and time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            self.output.append(line)
            match = re.search(r"console: (http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))", line)
            if match:
                url = match
        if url is None:
            self.kill()
            raise SystemExit("the console printed no URL:\n" + "".join(self.output) + self.process.stderr.read())
        self.url, self.port, self.token = url.group(1), int(url.group(2)), url.group(3)
        self.origin = "http://127.0.0.1:%d" % self.port

    def request(self, method, path, body=None, headers=None, token=True, host=None):
        """One request on a fresh connection; returns (status, parsed JSON or text)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WAIT_SECONDS)
        all_headers = {"Host": host or "127.0.0.1:%d" % self.port}
        if token:
            all_headers["X-Quarn-Token"] = self.token
        if body is not None:
            all_headers["Content-Type"] = "application/json"
            if not isinstance(body, (bytes, str)):
                body = json.dumps(body)
        all_headers.update(headers or {})
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for name, value in all_headers.items():
            connection.putheader(name, value)
        data = body.encode() if isinstance(body, str) else body
        if data is not None:
            connection.putheader("Content-Length", str(len(data)))
        connection.endheaders(data)
        response = connection.getresponse()
        payload = response.read().decode("utf-8", "replace")
        connection.close()
        if response.getheader("Content-Type", "").startswith("application/json"):
            payload = json.loads(payload)
        return response.status, payload

    def trace_next(self):
        status, body = self.request("GET", "/api/trace?after=0")
        assert status == 200, body
        return body["next"]

    def stop(self):
        status, body = self.request("POST", "/api/shutdown", body={})
        assert status == 200 and body == {"stopping": True}, (status, body)
        try:
            code = self.process.wait(WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the console did not end after its Stop request")
        rest = self.process.stdout.read()
        assert code == 0, "console exit %d:\n%s%s" % (code, rest, self.process.stderr.read())
        assert "console: stopped" in rest, rest

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


def click(element):
    """Clicks with the element in the middle of the view: the page's header
    stays at the top and would take a click meant for what lies under it."""
    element.parent.execute_script("arguments[0].scrollIntoView({block: 'center'});", element)
    element.click()


def check(condition, what):
    if not condition:
        raise AssertionError(what)
    print("ok   " + what.split("\n")[0])


def check_security(console, simulator):
    """The token, Origin and Host rules, and refused input that sends nothing."""
    port = console.port
    refused = [
        ("the page without the token", dict(method="GET", path="/", token=False)),
        ("the API without the token", dict(method="GET", path="/api/exports", token=False)),
        ("a call without the token", dict(method="POST", path="/api/call", body={"name": "CardFrontSide"},
                                          token=False)),
        ("the page with a wrong token", dict(method="GET", path="/?token=" + "0" * 64, token=False)),
        ("a call from a foreign Origin, token and all",
         dict(method="POST", path="/api/call", body={"name": "CardFrontSide"},
              headers={"Origin": "http://attacker.example"})),
        ("a call from a page of another local port",
         dict(method="POST", path="/api/call", body={"name": "CardFrontSide"},
              headers={"Origin": "http://127.0.0.1:%d" % (port + 1)})),
        ("a call from an opaque (null) Origin",
         dict(method="POST", path="/api/call", body={"name": "CardFrontSide"}, headers={"Origin": "null"})),
        ("a call marked cross-site by the browser",
         dict(method="POST", path="/api/call", body={"name": "CardFrontSide"},
              headers={"Sec-Fetch-Site": "cross-site"})),
        ("a rebound DNS name in Host", dict(method="GET", path="/api/exports", host="attacker.example:%d" % port)),
        ("a loopback Host with another port", dict(method="GET", path="/api/exports", host="127.0.0.1:1")),
    ]
    before = console.trace_next()
    for what, request in refused:
        status, body = console.request(**request)
        check(status == 403 and "error" in body, "403 for %s (%s: %s)" % (what, status, body))
    status, body = console.request("GET", "/?token=" + console.token, token=False)
    check(status == 200 and "<title>QuarnDll console</title>" in body, "the page with the token in its URL")
    status, body = console.request("GET", "/api/exports", host="localhost:%d" % port,
                                   headers={"Origin": "http://localhost:%d" % port})
    check(status == 200 and len(body["exports"]) == 37, "the API by localhost with its own Origin: 37 exports")

    bad_input = [
        ("malformed JSON", "{name:", 400, "JSON object"),
        ("an unknown export", {"name": "FormatDisk"}, 400, "no export 'FormatDisk'"),
        ("too few arguments", {"name": "SettingPrintChar", "args": ["0", "1"]}, 400, "takes 4 arguments, not 2"),
        ("a word that is no number", {"name": "SettingPrintChar", "args": ["x", "1", "2", "A"]}, 400,
         "direction: 'x' is not a number"),
        ("a number out of range", {"name": "DischargeCard", "args": ["4294967296"]}, 400, "flag: '4294967296'"),
        ("a file to read", {"name": "SettingBarData", "args": ["@/etc/passwd", "1"]}, 400, "reads no files"),
        ("a line that is not 80 bytes", {"name": "SettingExternalImage", "args": ["0", "0", "ABC"]}, 400,
         "a line is exactly 80"),
        ("a NUL in a text", {"name": "SettingPrintChar", "args": ["0", "1", "2", "hex:4100"]}, 400, "NUL byte"),
        ("an argument that is an object", {"name": "DischargeCard", "args": [{"x": 1}]}, 400, "text or a whole"),
        ("a timeout that is no number", {"name": "ReSet", "timeout": "soon"}, 400, "\"timeout\""),
        ("a timeout past 32 bits", {"name": "ReSet", "timeout": 2 ** 64 - 1}, 400, "\"timeout\""),
        ("a timeout past the console's longest", {"name": "ReSet", "timeout": 60001}, 400, "at most 60000 ms"),
    ]
    for what, body, want_status, want_text in bad_input:
        status, reply = console.request("POST", "/api/call", body=body)
        check(status == want_status and want_text in reply.get("error", ""),
              "%d for %s: %s" % (want_status, what, reply))
    status, reply = console.request("POST", "/api/call", body="name=CardFrontSide",
                                    headers={"Content-Type": "application/x-www-form-urlencoded"})
    check(status == 415, "415 for a form post (%s)" % status)
    status, reply = console.request("POST", "/api/call", body="x" * (300 * 1024))
    check(status == 413, "413 for a body of 300 KiB (%s)" % status)
    status, reply = console.request("GET", "/api/call")
    check(status == 405, "405 for GET of a POST route (%s)" % status)
    if simulator:
        check(console.trace_next() == before, "nothing reached the line for any refused request")


def closed_by_console(sock):
    """True once the console has closed the connection; False if it is still
    open after WAIT_SECONDS (the console closes idle ones after a few)."""
    sock.settimeout(WAIT_SECONDS)
    try:
        while sock.recv(4096):
            pass
        return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False


def check_idle_connections(console):
    """Idle connections, more than the console's limit of 32, and one that
    sends half a request: none keeps others out, and each is closed."""
    idle = [socket.create_connection(("127.0.0.1", console.port), timeout=WAIT_SECONDS) for _ in range(40)]
    half = socket.create_connection(("127.0.0.1", console.port), timeout=WAIT_SECONDS)
    half.sendall(b"GET /api/exports HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % console.port)
    try:
        status, body = console.request("GET", "/api/exports")
        check(status == 200 and len(body["exports"]) == 37, "a request gets through 41 idle connections (%s)" % status)
        check(closed_by_console(half), "a connection with half a request is closed")
        check(all(closed_by_console(sock) for sock in idle), "idle connections are closed")
        status, body = console.request("GET", "/api/exports")
        check(status == 200, "requests are served after the idle connections (%s)" % status)
    finally:
        for sock in idle + [half]:
            sock.close()


def page_of_another_site(console):
    """A page served from another port that tries to drive the console."""
    script = """<!DOCTYPE html><title>other site</title><script>
fetch("%s/api/call?token=%s", {method: "POST", mode: "no-cors", body: '{"name":"CardFrontSide"}',
  headers: {"Content-Type": "text/plain"}}).finally(() => { document.title = "sent"; });
</script>""" % (console.origin, console.token)

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            data = script.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def find_program(variable, name):
    path = os.environ.get(variable) or shutil.which(name)
    if not path:
        raise SystemExit("%s not found: install it (scripts/setup --tests) or set %s" % (name, variable))
    return path


def under_wine(console):
    return any(word.endswith(".exe") for word in console.command)


def send_export(driver, wait, name, *args):
    """Fills the export's form with `args`, sends it and returns the text of
    the result it adds to the history (the newest, shown first)."""
    from selenium.webdriver.common.by import By
    form = driver.find_element(By.CSS_SELECTOR, "form[data-export='%s']" % name)
    for field, value in zip(form.find_elements(By.TAG_NAME, "input"), args):
        field.clear()
        field.send_keys(value)
    count = len(driver.find_elements(By.CSS_SELECTOR, "#results .result"))
    click(form.find_element(By.TAG_NAME, "button"))
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#results .result")) > count)
    return driver.find_elements(By.CSS_SELECTOR, "#results .result")[0].text


def console_port(driver):
    from selenium.webdriver.common.by import By
    text = driver.find_element(By.ID, "line-state").text
    match = re.match(r"COM(\d+):", text)
    assert match, "the header names no port: " + text
    return int(match.group(1))


def redrawn_wait(driver, seconds, **how):
    """A wait that reads elements the page may redraw meanwhile (the port
    picker's options when the probe's answers come): an element replaced
    between its lookup and its reading is looked up again."""
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.support.ui import WebDriverWait
    return WebDriverWait(driver, seconds, ignored_exceptions=(StaleElementReferenceException,), **how)


def check_line_state(driver, wait, port, state, within=None):
    """The header reads COM<port>: <state>."""
    from selenium.webdriver.common.by import By
    waiter = redrawn_wait(driver, within) if within else wait
    element = lambda d: d.find_element(By.ID, "line-state")
    waiter.until(lambda d: element(d).get_attribute("data-state") == state and
                 element(d).text.startswith("COM%d: %s" % (port, state)),
                 "the header does not read COM%d: %s" % (port, state))
    check(True, "the header reads \"%s\"" % element(driver).text)


def check_server_state(driver, state, within, what):
    from selenium.webdriver.common.by import By
    started = time.monotonic()
    redrawn_wait(driver, within, poll_frequency=0.1).until(
        lambda d: d.find_element(By.ID, "server-state").get_attribute("data-state") == state, what)
    check(True, "%s in %.1f s: \"%s\"" % (what, time.monotonic() - started,
                                           driver.find_element(By.ID, "server-state").text))


def check_port_picker(driver, wait, port, simulator, probe):
    """The picker lists the ports with the COM number the console uses; the
    probe marks our device there and leaves the line open."""
    from selenium.webdriver.common.by import By
    option = "#port-picker option[value='%d']" % port
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, option), "no port in the picker leads to COM%d" % port)
    check(True, "the port picker lists COM%d: %s" % (port, driver.find_element(By.CSS_SELECTOR, option).text))
    if not probe:
        return
    click(driver.find_element(By.ID, "probe-ports"))
    wait.until(lambda d: d.find_element(By.CSS_SELECTOR, option).get_attribute("data-answer") == "ours",
               "the probe did not find the device on COM%d" % port)
    text = driver.find_element(By.CSS_SELECTOR, option).text
    check("our device answers: ROM \"QSIM-ROM 1.00\"" in text, "the probe's answer is beside the port: " + text)
    check_line_state(driver, wait, port, "open")
    if simulator:
        # Every COM number leads to the built-in simulator: connect to
        # another one and back.
        for other in (port + 1, port):
            driver.execute_script(
                "const p = document.getElementById('port-picker');"
                "p.append(new Option('COM' + arguments[0], String(arguments[0])));"
                "p.value = String(arguments[0]);", other)
            click(driver.find_element(By.ID, "connect-port"))
            check_line_state(driver, wait, other, "open")


def check_history(driver, wait, send):
    """Results outlive a reload; each can be run again and copied; the
    export holds the calls and the line."""
    from selenium.webdriver.common.by import By
    results = lambda d: d.find_elements(By.CSS_SELECTOR, "#results .result")
    before = [r.text for r in results(driver)]
    driver.refresh()
    wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
    after = [r.text.rsplit("\n", 1)[0] for r in results(driver)]
    check(len(after) == len(before) and after == [t.rsplit("\n", 1)[0] for t in before],
          "the %d results are kept across a reload of the page" % len(before))

    entry = next(r for r in results(driver) if r.text.startswith("CardFrontSide: 0 (success)"))
    count = len(results(driver))
    click(entry.find_element(By.CSS_SELECTOR, "button.rerun"))
    wait.until(lambda d: len(results(d)) > count)
    check(results(driver)[0].text.startswith("CardFrontSide: 0 (success)"), "Re-run calls CardFrontSide again")
    copy = results(driver)[0].find_element(By.CSS_SELECTOR, "button.copy")
    click(copy)
    wait.until(lambda d: copy.get_attribute("data-copied"))
    check(copy.get_attribute("data-copied").startswith("CardFrontSide\nCardFrontSide: 0 (success)"),
          "Copy takes the call and its result")

    exported = json.loads(driver.execute_script("return exportText();"))
    calls = [c["name"] for c in exported["calls"]]
    check(len(calls) == len(results(driver)) and calls[-1] == "CardFrontSide" and
          any(line.startswith("-- CardFrontSide") for line in exported["trace"]),
          "the export holds the %d calls and the line trace" % len(calls))


def check_stop_asks(driver, wait, console):
    """Stop asks first; cancelled, the console goes on."""
    from selenium.webdriver.common.by import By
    driver.find_element(By.ID, "stop").click()
    alert = wait.until(lambda d: d.switch_to.alert)
    check("Stop the console?" in alert.text, "Stop asks for a confirmation: " + alert.text)
    alert.dismiss()
    status, _ = console.request("GET", "/api/line")
    check(status == 200 and console.process.poll() is None, "cancelled, the console goes on")


def check_device_line(driver, wait, console, device):
    """A real port: the device killed while in use, brought back, reconnected;
    the preview drawn from the layout calls; the server stopped and killed."""
    from selenium.webdriver.common.by import By
    port = console_port(driver)

    def send(name, *args):
        return send_export(driver, wait, name, *args)

    check_line_state(driver, wait, port, "open")
    check("SettingPrintChar: 0 (success)" in send("SettingPrintChar", "0", "16", "40", "PORT CARD"),
          "SettingPrintChar on the real port")
    wait.until(lambda d: "PORT CARD" in d.find_element(By.ID, "preview").text, "no preview on the real port")
    check(True, "the preview draws the layout call made through the port")

    device.kill()
    result = send("CardFrontSide")
    check("LINK_ERR_PORT" in result, "with the device gone the call fails: " + result.split("\n")[0])
    check_line_state(driver, wait, port, "lost")
    device.start()
    driver.find_element(By.ID, "reconnect").click()
    check_line_state(driver, wait, port, "open")
    check("CardFrontSide: 0 (success)" in send("CardFrontSide"), "after Reconnect the device answers again")

    os.kill(console.process.pid, signal.SIGSTOP)
    try:
        check_server_state(driver, "gone", 2.5, "a stopped console server shows")
        check("not answering" in driver.find_element(By.ID, "server-state").text, "it says so in words")
    finally:
        os.kill(console.process.pid, signal.SIGCONT)
    check_server_state(driver, "connected", WAIT_SECONDS, "the page reconnects once the server is back")
    check_line_state(driver, wait, port, "open")


class Device:
    """quarn-sim on a pty behind a link that the console's port leads to."""

    def __init__(self, program):
        self.program = program
        self.folder = tempfile.mkdtemp(prefix="quarn-console-device-")
        self.link = os.path.join(self.folder, "com")
        self.process = None
        self.start()

    def start(self):
        if os.path.lexists(self.link):
            os.remove(self.link)
        self.process = subprocess.Popen([self.program, "--link", self.link, "--quiet"], stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT_SECONDS
        while not os.path.exists(self.link):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise SystemExit("quarn-sim made no link at " + self.link)
            time.sleep(0.05)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def close(self):
        self.kill()
        shutil.rmtree(self.folder, ignore_errors=True)


def png_pixel(png, x, y):
    """The RGB of one pixel of an 8-bit RGB or RGBA PNG (a screenshot)."""
    import struct
    import zlib
    width, _, depth, kind = struct.unpack(">IIBB", png[16:26])
    assert depth == 8 and kind in (2, 6), (depth, kind)
    data, at = b"", 8
    while at < len(png):
        length, name = struct.unpack(">I4s", png[at:at + 8])
        if name == b"IDAT":
            data += png[at + 8:at + 8 + length]
        at += 12 + length
    size = 4 if kind == 6 else 3
    stride = width * size
    raw = zlib.decompress(data)
    previous = bytearray(stride)
    for row in range(y + 1):
        line = raw[row * (stride + 1):(row + 1) * (stride + 1)]
        kind_of_filter, current = line[0], bytearray(line[1:])
        for i in range(stride):
            left = current[i - size] if i >= size else 0
            up, corner = previous[i], previous[i - size] if i >= size else 0
            if kind_of_filter == 1:
                current[i] = (current[i] + left) & 0xFF
            elif kind_of_filter == 2:
                current[i] = (current[i] + up) & 0xFF
            elif kind_of_filter == 3:
                current[i] = (current[i] + (left + up) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                current[i] = (current[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        previous = current
    return tuple(previous[x * size:x * size + 3])


def check_header_stays(driver, screenshot):
    """In a window too short for the page, the header with the line's and
    the server's state stays at the top of the view when the page scrolls:
    the screenshot's top rows are the header's colour."""
    driver.set_window_size(1500, 600)
    try:
        driver.execute_script("window.scrollTo(0, document.body.scrollHeight);")
        scrolled = driver.execute_script("return window.scrollY;")
        top = driver.execute_script("return document.querySelector('header').getBoundingClientRect().top;")
        png = driver.get_screenshot_as_png()
        if screenshot:
            with open(re.sub(r"(\.png)?$", "-scrolled.png", screenshot, count=1), "wb") as f:
                f.write(png)
        check(scrolled > 0 and top == 0 and png_pixel(png, 4, 2) == (0x26, 0x30, 0x48),
              "the header stays in view when the page scrolls (scrolled %s px, header at %s, pixel %s)"
              % (scrolled, top, png_pixel(png, 4, 2)))
    finally:
        driver.set_window_size(1500, 1050)
        driver.execute_script("window.scrollTo(0, 0);")


def check_browser(console, simulator, screenshot, device=None):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By

    profile = tempfile.mkdtemp(prefix="quarn-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = find_program("QUARN_CHROMIUM", "chromium")
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1500,1050",
                 "--user-data-dir=" + profile]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    service = Service(executable_path=find_program("QUARN_CHROMEDRIVER", "chromedriver"))
    driver = webdriver.Chrome(service=service, options=options)
    wait = redrawn_wait(driver, WAIT_SECONDS)
    try:
        driver.get(console.url)
        wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
        forms = driver.find_elements(By.CSS_SELECTOR, "form.export")
        check(len(forms) == 37, "the page has a control for each of the 37 exports")
        if device:
            check_device_line(driver, wait, console, device)
            return

        def wait_check(condition, what):
            """A check that the page comes to meet within the wait."""
            wait.until(condition, what)
            check(True, what)

        def trace_text():
            return driver.find_element(By.ID, "trace").text

        def send(name, *args):
            return send_export(driver, wait, name, *args)

        port = console_port(driver)
        check_line_state(driver, wait, port, "open")
        result = send("CardFrontSide")
        check("CardFrontSide: 0 (success)" in result and "status: 0x00 (0)" in result,
              "CardFrontSide gives \"0 (success)\" with its status byte\n" + result)
        if simulator:
            wait.until(lambda d: "host> frame 53 CardFrontSide; BCC ok" in trace_text())
            check("dev>  reply 53 CardFrontSide: status 00; BCC ok" in trace_text(),
                  "its frame and the device's reply in the line trace")

            result = send("SettingPrintChar", "0", "16", "40", "HELLO CARD")
            check("SettingPrintChar: 0 (success)" in result, "SettingPrintChar with a text succeeds")
            wait_check(lambda d: "HELLO CARD" in d.find_element(By.ID, "preview").text,
                       "the text is on the card preview")
            send("SettingInterImage", "1", "60", "120", "7")
            send("SettingBarData", "4012", "88880042")
        else:
            # Through a real port the line comes from the library's own trace.
            result = send("SendCommand", "hex:02530350")
            check("SendCommand: 2 payload bytes" in result, "SendCommand of a whole frame\n" + result)
            wait_check(lambda d: "host> frame 53 CardFrontSide; BCC ok" in trace_text(),
                       "the frame SendCommand sent is in the line trace")

        result = send("SettingPrintChar", "4", "0", "0", "X")
        check("CMD_ERR_DIRECTION (0x9085)" in result, "a refused direction gives its result code\n" + result)
        result = send("DischargeCard", "one")
        check("not sent: the arguments do not pass" in result and "flag: 'one' is not a number" in result and
              "400" not in result and "HTTP" not in result,
              "a word that is no number is refused in words, without an HTTP status, and not sent\n" + result)
        result = send("OpenCom", "2", "8", "0", "2", "9600")
        check("OpenCom: -1" in result and "COM%d is open in this console" % port in result,
              "a second OpenCom says that the console's port is open\n" + result)
        check_line_state(driver, wait, port, "open")

        # Long trace lines wrap inside the trace panel.
        send("SettingExternalImage", "0", "0", "F" * 80)
        wait_check(lambda d: d.execute_script(
            "const t = document.getElementById('trace'); return t.scrollWidth <= t.clientWidth + 1;"),
            "long trace lines wrap in the trace panel")

        # The probe closes the console's line and opens it again. Wine on a
        # pty refuses to set the same line format a second time
        # (SetCommState, error 87), so under Wine the page's probe is left
        # to the command-line test (wine.quarnctl), which opens each port once.
        check_port_picker(driver, wait, port, simulator, probe=not under_wine(console))
        check_history(driver, wait, send)
        check_stop_asks(driver, wait, console)

        click(driver.find_element(By.ID, "refresh-status"))
        wait.until(lambda d: "RequestPrintCount" in d.find_element(By.ID, "status").text)
        status_text = driver.find_element(By.ID, "status").text
        check("RequestStatus: 4 data bytes" in status_text and "RequestTransportCount: 8 data bytes" in status_text,
              "the status panel shows RequestStatus and the counters\n" + status_text)

        check_header_stays(driver, screenshot)

        if screenshot:
            driver.execute_script("window.scrollTo(0, 0); document.getElementById('exports').scrollTop = 0;")
            driver.save_screenshot(screenshot)
            print("ok   screenshot in " + screenshot)

        # A page of another origin that knows even the token cannot drive the
        # console through the browser.
        other = page_of_another_site(console)
        before = console.trace_next()
        driver.get("http://127.0.0.1:%d/" % other.server_address[1])
        wait.until(lambda d: d.title == "sent")
        other.shutdown()
        if simulator:
            check(console.trace_next() == before, "a page of another origin sent nothing to the device")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def check_signal_during_a_call(command):
    """SIGTERM and SIGINT end the console at once while a call waits the
    longest timeout for a device that never answers (a bare pty)."""
    for sig in (signal.SIGTERM, signal.SIGINT):
        master, slave = os.openpty()
        console = Console(command[:1] + ["--port", "1", "--device", os.ttyname(slave)] + command[1:])
        try:
            caller = threading.Thread(target=lambda: console.request(
                "POST", "/api/call", body={"name": "RequestStatus", "timeout": 60000}), daemon=True)
            caller.start()
            sent = b""
            deadline = time.monotonic() + WAIT_SECONDS
            while b"\x02\x59\x03\x5a" not in sent and time.monotonic() < deadline:
                os.set_blocking(master, False)
                try:
                    sent += os.read(master, 64)
                except BlockingIOError:
                    time.sleep(0.01)
            check(b"\x02\x59\x03\x5a" in sent, "the call's frame went out to the silent line")
            started = time.monotonic()
            console.process.send_signal(sig)
            try:
                code = console.process.wait(5)
            except subprocess.TimeoutExpired:
                code = None
            took = time.monotonic() - started
            rest = console.process.stdout.read() if code is not None else ""
            check(code == 0 and took < 2 and "stopped by a signal while a call was under way" in rest,
                  "%s ends the console in %.2f s while a call waits 60 s (exit %s)\n%s" %
                  (signal.Signals(sig).name, took, code, rest))
        finally:
            console.kill()
            os.close(master)
            os.close(slave)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--screenshot")
    parser.add_argument("--no-browser", action="store_true")
    parser.add_argument("--device-sim")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    # The port picker lists no ports of this machine (and the probe opens
    # none), only those the console's COM numbers lead to.
    no_ports = tempfile.mkdtemp(prefix="quarn-no-ports-")
    os.environ["QUARNCTL_PORTS_ROOT"] = no_ports
    device = Device(args.device_sim) if args.device_sim else None
    command = args.command + (["--device", device.link] if device else [])
    try:
        run(command, args, device)
    finally:
        if device:
            device.close()
        shutil.rmtree(no_ports, ignore_errors=True)
    print("console test: all checks passed")


def run(command, args, device):
    console = Console(command)
    try:
        status, exports = console.request("GET", "/api/exports")
        assert status == 200, exports
        simulator = exports["simulator"]
        print("console on %s, COM%d%s" % (console.origin, exports["port"], " (built-in simulator)" if simulator else ""))
        check_security(console, simulator)
        check_idle_connections(console)
        if not args.no_browser:
            check_browser(console, simulator, args.screenshot, device)
        console.stop()
    finally:
        console.kill()
    # Natively, on the built-in simulator's run (a silent pty of its own).
    if simulator and os.path.basename(command[0]) == "quarnctl":
        check_signal_during_a_call(command)


if __name__ == "__main__":
    main()
