#!/usr/bin/env python3
"""quarnctl console, run as a user runs it, checked over HTTP and in headless
Chromium driven by Selenium:

    console_test.py [--screenshot PNG] [--no-browser] -- COMMAND...

COMMAND starts the console (e.g. `quarnctl console`, or quarnctl.exe under
Wine through wine-with-peer.sh); the test reads the URL it prints, checks
the token, Origin and Host rules and the refusal of bad input, drives the
page in the browser, and ends the console with its Stop request.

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


def check_browser(console, simulator, screenshot):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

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
    wait = WebDriverWait(driver, WAIT_SECONDS)
    try:
        driver.get(console.url)
        wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
        forms = driver.find_elements(By.CSS_SELECTOR, "form.export")
        check(len(forms) == 37, "the page has a control for each of the 37 exports")

        def wait_check(condition, what):
            """A check that the page comes to meet within the wait."""
            wait.until(condition, what)
            check(True, what)

        def latest_result():
            items = driver.find_elements(By.CSS_SELECTOR, "#results .result")
            return items[0].text if items else ""

        def trace_text():
            return driver.find_element(By.ID, "trace").text

        def send(name, *args):
            form = driver.find_element(By.CSS_SELECTOR, "form[data-export='%s']" % name)
            for field, value in zip(form.find_elements(By.TAG_NAME, "input"), args):
                field.clear()
                field.send_keys(value)
            count = len(driver.find_elements(By.CSS_SELECTOR, "#results .result"))
            form.find_element(By.TAG_NAME, "button").click()
            wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#results .result")) > count)
            return latest_result()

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
        check("not sent (400)" in result and "flag: 'one' is not a number" in result,
              "a word that is no number is refused on the page and not sent\n" + result)

        driver.find_element(By.ID, "refresh-status").click()
        wait.until(lambda d: "RequestPrintCount" in d.find_element(By.ID, "status").text)
        status_text = driver.find_element(By.ID, "status").text
        check("RequestStatus: 4 data bytes" in status_text and "RequestTransportCount: 8 data bytes" in status_text,
              "the status panel shows RequestStatus and the counters\n" + status_text)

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--screenshot")
    parser.add_argument("--no-browser", action="store_true")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    console = Console(args.command)
    try:
        status, exports = console.request("GET", "/api/exports")
        assert status == 200, exports
        simulator = exports["simulator"]
        print("console on %s, COM%d%s" % (console.origin, exports["port"], " (built-in simulator)" if simulator else ""))
        check_security(console, simulator)
        check_idle_connections(console)
        if not args.no_browser:
            check_browser(console, simulator, args.screenshot)
        console.stop()
    finally:
        console.kill()
    print("console test: all checks passed")


if __name__ == "__main__":
    main()
