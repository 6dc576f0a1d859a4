"""The web front end on a loopback port of its own, and Debian's headless Chromium on its page.

Shared by the end-to-end test and the benchmark. Nothing here listens beyond 127.0.0.1.
"""

import base64
import json
import os
import shlex
import shutil
import socket
import ssl
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

# The 16 colours by the program's own numbers (0 black, 1 blue, ... 15 white).
PALETTE = ["#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500",
           "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF",
           "#FFFF55", "#FFFFFF"]
PALETTE_RGB = [tuple(int(p[i:i + 2], 16) for i in (1, 3, 5)) for p in PALETTE]
# xterm.js numbers the first eight ANSI's way (1 red, 4 blue); the program's numbers are VGA's.
_ANSI_TO_VGA = [0, 4, 2, 6, 1, 5, 3, 7]


def vga_colour(ansi):
    return _ANSI_TO_VGA[ansi & 7] | (ansi & 8)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, name, log):
    """Once `process` listens on 127.0.0.1:`port`; its log in the error if it never does."""
    deadline = time.monotonic() + 10
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("%s did not start:\n%s" % (name, log()))
            time.sleep(0.02)


def stop_process(process):
    """Asked to stop, then made to, if it has not within five seconds."""
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


UNIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "contrib", "systemd",
                    "zoq-appgen-web.service")


def unit_command():
    """The service's websocketd options and the program's options, from its ExecStart."""
    with open(UNIT) as f:
        line = next(l for l in f if l.startswith("ExecStart="))
    words = shlex.split(line[len("ExecStart="):])
    split = next(i for i, w in enumerate(words) if w.endswith("/zoq-appgen"))
    return words[1:split], words[split + 1:]


class Engine:
    """websocketd with the program, as the service runs them (its port, page, program and inbox
    put here, and the idle minutes if given), in a working directory of its own.

    With record_status, each connection's program runs under a shell that appends its exit
    status to a file, so a test can tell how and when it ended."""

    def __init__(self, program, page, work, record_status=True, idle=None, origin="127.0.0.1",
                 port=None):
        self.work = work
        self.inbox = os.path.join(work, "inbox")
        self.directory = os.path.join(work, "run")
        self.statuses = os.path.join(work, "statuses")
        os.makedirs(self.inbox, exist_ok=True)
        os.makedirs(self.directory, exist_ok=True)
        self.port = port or free_port()
        engine_options, program_options = unit_command()
        # Without a web server in front (page given), websocketd serves the page itself, to
        # pages of the loopback address; behind one (origin None), the unit's own name.
        engine_options = [w for w in engine_options
                          if not w.startswith(("--port=", "--staticdir=", "--loglevel="))
                          and not (origin and w.startswith("--origin="))]
        engine_options += ["--port=%d" % self.port,
                           "--loglevel=" + os.environ.get("ZOQ_WEBSOCKETD_LOG", "access")]
        if page:
            engine_options.append("--staticdir=" + os.path.abspath(page))
        if origin:
            engine_options.append("--origin=" + origin)
        inbox_at = program_options.index("--inbox") + 1
        program_options[inbox_at] = self.inbox
        if idle is not None:
            program_options[program_options.index("--idle") + 1] = idle
        command = [os.path.abspath(program)] + program_options
        if record_status:
            wrapper = os.path.join(work, "record-status")
            with open(wrapper, "w") as f:
                f.write('#!/bin/sh\n"$@"\necho $? >> "%s"\n' % self.statuses)
            os.chmod(wrapper, 0o755)
            command = ["/bin/sh", wrapper] + command
        self.log_path = os.path.join(work, "websocketd.log")
        self._log = open(self.log_path, "w")
        self.process = subprocess.Popen([shutil.which("websocketd")] + engine_options + command,
                                        cwd=self.directory, stdout=self._log,
                                        stderr=subprocess.STDOUT)
        wait_for_port(self.port, self.process, "websocketd", self.log)

    @property
    def url(self):
        return "http://127.0.0.1:%d/" % self.port

    def log(self):
        with open(self.log_path) as f:
            return f.read()

    def status_lines(self):
        try:
            with open(self.statuses) as f:
                return [int(line) for line in f.read().split()]
        except FileNotFoundError:
            return []

    def wait_for_statuses(self, count, timeout):
        deadline = time.monotonic() + timeout
        while len(self.status_lines()) < count and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.status_lines()

    def children(self):
        """The processes websocketd started that are still there."""
        out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(self.process.pid)],
                             capture_output=True, text=True).stdout
        return [int(p) for p in out.split()]

    def wait_for_children(self, count, timeout):
        """The processes websocketd started, once there are count of them (or timeout s)."""
        deadline = time.monotonic() + timeout
        while len(self.children()) != count and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.children()

    def stop(self):
        stop_process(self.process)
        self._log.close()


HOST = "bbs.example.org"
SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "contrib", "nginx",
                    "zoq-appgen.conf")


class Nginx:
    """Debian's nginx with contrib/nginx's site as it stands, on its own ports 80 and 443, in
    front of websocketd on the site's 127.0.0.1:8023: only the test's certificate pair and the
    page's directory are put into the site. The machine's own ports are never touched: it runs
    only in a network namespace of its own (tests/web/in_own_network.sh)."""

    http, https = 80, 443

    def __init__(self, work, page):
        if os.environ.get("ZOQ_OWN_NETWORK") != "1":
            raise RuntimeError("nginx takes ports 80 and 443: run in_own_network.sh")
        self.work = work
        key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=" + HOST, "-addext", "subjectAltName=DNS:" + HOST,
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        with open(SITE) as f:
            site = f.read()
        for old, new in [
                ("/etc/letsencrypt/live/%s/fullchain.pem" % HOST, cert),
                ("/etc/letsencrypt/live/%s/privkey.pem" % HOST, key),
                ("root /usr/local/share/zoq-appgen/web", "root " + os.path.abspath(page))]:
            assert old in site, old
            site = site.replace(old, new)
        with open(os.path.join(work, "site.conf"), "w") as f:
            f.write(site)
        with open(os.path.join(work, "nginx.conf"), "w") as f:
            f.write("%s\npid %s/nginx.pid;\nerror_log %s/error.log;\nevents {}\nhttp {\n"
                    "  include /etc/nginx/mime.types;\n  access_log %s/access.log;\n"
                    "  client_body_temp_path %s/tmp;\n  proxy_temp_path %s/tmp;\n"
                    "  include %s/site.conf;\n}\n"
                    % ("user root;" if os.geteuid() == 0 else "", work, work, work, work, work,
                       work))
        os.makedirs(os.path.join(work, "tmp"), exist_ok=True)
        self.process = subprocess.Popen(
            ["/usr/sbin/nginx", "-p", work, "-c", os.path.join(work, "nginx.conf"),
             "-g", "daemon off;"], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        def log():
            with open(os.path.join(work, "error.log")) as f:
                return f.read()
        wait_for_port(self.https, self.process, "nginx", log)

    def request(self, host, path="/", upgrade=False):
        """The status line and headers of one https request for `host`, and the body; both
        empty where the site gives that name no TLS at all."""
        context = ssl.create_default_context()
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        answer = b""
        with socket.create_connection(("127.0.0.1", self.https), timeout=5) as raw:
            try:
                s = context.wrap_socket(raw, server_hostname=host)
            except ssl.SSLError:
                return "", b""
            with s:
                headers = "Host: %s\r\n" % host
                if upgrade:
                    headers += ("Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\nOrigin: https://%s\r\n" % host)
                else:
                    headers += "Connection: close\r\n"
                s.sendall(("GET %s HTTP/1.1\r\n%s\r\n" % (path, headers)).encode())
                try:
                    while b"\r\n\r\n" not in answer or not upgrade:
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        answer += chunk
                except (socket.timeout, ssl.SSLError, ConnectionResetError):
                    pass
        head, _, body = answer.partition(b"\r\n\r\n")
        return head.decode(errors="replace"), body

    def stop(self):
        stop_process(self.process)


def start_chromium(width=1000, height=700, performance_log=False, extra_flags=(),
                   browser_log=False):
    """Chromium on a fresh profile; stop_chromium ends it and removes the profile."""
    profile = tempfile.mkdtemp(prefix="zoq-chromium-")
    options = Options()
    options.binary_location = os.environ.get("ZOQ_CHROMIUM") or shutil.which("chromium")
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
                 "--window-size=%d,%d" % (width, height),
                 "--user-data-dir=" + profile]:
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
    for flag in extra_flags:
        options.add_argument(flag)
    logs = {}
    if performance_log:
        logs["performance"] = "ALL"
    if browser_log:
        logs["browser"] = "ALL"  # the console: Content-Security-Policy reports among it
    if logs:
        options.set_capability("goog:loggingPrefs", logs)
    driver_path = os.environ.get("ZOQ_CHROMEDRIVER") or shutil.which("chromedriver")
    driver = webdriver.Chrome(service=Service(driver_path), options=options)
    driver.zoq_profile = profile
    return driver


def stop_chromium(driver):
    driver.quit()
    shutil.rmtree(driver.zoq_profile, ignore_errors=True)


_READ_SCREEN = """
const term = window.zoqTerminal;
if (!term) return null;
const buffer = term.buffer.active;
const rows = [];
for (let y = 0; y < term.rows; y++) {
  const line = buffer.getLine(buffer.viewportY + y);
  const cells = [];
  for (let x = 0; x < term.cols; x++) {
    const c = line.getCell(x);
    cells.push([c.getChars() || " ",
                c.isFgDefault() ? -1 : (c.isFgPalette() ? c.getFgColor() : -2),
                c.isBgDefault() ? -1 : (c.isBgPalette() ? c.getBgColor() : -2),
                c.isBold() ? 1 : 0]);
  }
  rows.push(cells);
}
return {rows: rows, cursor: [buffer.cursorX + 1, buffer.cursorY + 1],
        cols: term.cols, lines: term.rows,
        status: document.getElementById("status").textContent};
"""


class Screen:
    """The page's terminal buffer: cells by 1-based column and row, colours in VGA numbers."""

    def __init__(self, data):
        self.rows = data["rows"]
        self.cursor = tuple(data["cursor"])
        self.size = (data["cols"], data["lines"])
        self.status = data["status"]

    def glyph(self, column, row):
        return self.rows[row - 1][column - 1][0]

    def colour(self, column, row):
        fg = self.rows[row - 1][column - 1][1]
        return vga_colour(fg) if fg >= 0 else fg

    def background(self, column, row):
        bg = self.rows[row - 1][column - 1][2]
        return vga_colour(bg) if bg >= 0 else bg

    def bold(self, column, row):
        return self.rows[row - 1][column - 1][3] == 1

    def text(self, row):
        return "".join(cell[0] for cell in self.rows[row - 1])

    def dump(self):
        return "\n".join(self.text(r) + "|" for r in range(1, 26))


def read_screen(driver):
    data = driver.execute_script(_READ_SCREEN)
    return Screen(data) if data else None


def wait_for(driver, predicate, timeout=30):
    """The screen once predicate holds for it, or None after timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        screen = read_screen(driver)
        if screen is not None and predicate(screen):
            return screen
        time.sleep(0.01)
    return None


def menu_finished(row=8):
    """The title screen is complete: the box's last line and the marker on row, cursor in it."""
    return lambda s: (s.glyph(58, 13) == "─" and s.glyph(20, row) == "∙"
                      and s.cursor == (21, row))


def network_events(driver):
    """Chromium's network events since they were last read (reading empties the log): each as
    (method, timestamp in seconds, payload bytes of a WebSocket frame or 0)."""
    events = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        method = message.get("method", "")
        if not method.startswith("Network."):
            continue
        params = message.get("params", {})
        size = 0
        if method in ("Network.webSocketFrameReceived", "Network.webSocketFrameSent"):
            frame = params["response"]
            data = frame["payloadData"]
            size = len(base64.b64decode(data)) if frame.get("opcode") == 2 else len(data.encode())
        events.append((method, params.get("timestamp", 0.0), size))
    return events


def websocket_bytes(events):
    """(payload bytes received, frames received, payload bytes sent) among events."""
    received = [size for method, _, size in events if method == "Network.webSocketFrameReceived"]
    sent = [size for method, _, size in events if method == "Network.webSocketFrameSent"]
    return sum(received), len(received), sum(sent)
