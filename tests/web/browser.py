"""The web front end as deployed (nginx with the site on 80 and 443, the program's Unix socket
behind it, in a network namespace of its own) and Debian's headless Chromium on its page.

Shared by the end-to-end test, the benchmark and the pictures. Nothing here listens beyond
127.0.0.1.
"""

import base64
import json
import os
import re
import shlex
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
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
                    "zoq-appgen-web@.service")


def unit_options():
    """The program's options from the web caller's unit's ExecStart."""
    with open(UNIT) as f:
        line = next(l for l in f if l.startswith("ExecStart="))
    return shlex.split(line[len("ExecStart="):])[1:]


class Sockets:
    """zoq-appgen-web.socket as systemd runs it (Accept=yes): on a Unix socket (here the
    test's own, `path`), one program for each connection, the connection its standard input
    and output, no REMOTE_ADDR (systemd names no address for a Unix socket), the C locale,
    and the unit's own options (its inbox put here, its idle minutes where a test sets them).
    The kinds' files go to one directory for all. Each program's exit status is kept in the
    order they end."""

    def __init__(self, program, work):
        self.program = os.path.abspath(program)
        self.work = work
        self.inbox = os.path.join(work, "inbox")
        self.directory = os.path.join(work, "run")
        os.makedirs(self.inbox, exist_ok=True)
        os.makedirs(self.directory, exist_ok=True)
        self.idle = None
        self.path = os.path.join(work, "web.sock")
        self._lock = threading.Lock()
        self._ended = []      # exit statuses
        self._running = {}    # pid: Popen
        self._log = open(os.path.join(work, "programs.log"), "w")
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._listener.bind(self.path)
        os.chmod(self.path, 0o666)  # nginx's workers, whoever they run as here
        self._listener.listen(64)
        self._accepting = threading.Thread(target=self._accept, daemon=True)
        self._accepting.start()

    def command(self):
        options = unit_options()
        options[options.index("--inbox") + 1] = self.inbox
        if self.idle is not None:
            options[options.index("--idle") + 1] = self.idle
        return [self.program] + options

    def _accept(self):
        while True:
            try:
                connection, peer = self._listener.accept()
            except OSError:
                return
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
            process = subprocess.Popen(self.command(), stdin=connection, stdout=connection,
                                       stderr=self._log, cwd=self.directory, env=env)
            connection.close()
            with self._lock:
                self._running[process.pid] = process
            threading.Thread(target=self._reap, args=(process.pid,), daemon=True).start()

    def _reap(self, pid):
        _, status = os.waitpid(pid, 0)
        with self._lock:
            self._running.pop(pid, None)
            self._ended.append(os.waitstatus_to_exitcode(status))

    def log(self):
        with open(os.path.join(self.work, "programs.log")) as f:
            return f.read()

    def status_lines(self):
        with self._lock:
            return list(self._ended)

    def wait_for_statuses(self, count, timeout):
        deadline = time.monotonic() + timeout
        while len(self.status_lines()) < count and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.status_lines()

    def children(self):
        """The programs still running."""
        with self._lock:
            return list(self._running)

    def wait_for_new_child(self, before, timeout):
        """The one program started since `before` (a set of pids): the connection is answered
        by the program before this thread may have noted its pid."""
        deadline = time.monotonic() + timeout
        while True:
            new = set(self.children()) - before
            if new or time.monotonic() > deadline:
                return new.pop() if new else None
            time.sleep(0.01)

    def wait_for_children(self, count, timeout):
        deadline = time.monotonic() + timeout
        while len(self.children()) != count and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.children()

    def stop(self):
        self._listener.close()
        for pid in self.children():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.wait_for_children(0, 5)
        self._log.close()


def peak_kib(pid):
    """A running process's peak resident size since it was started (VmHWM: its own image's,
    from its exec on), in KiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class WebSocket:
    """A browser's WebSocket by hand: the handshake with `origin`, then masked binary frames.
    Straight to the program's port, or by TLS through nginx (`tls_name`), from `source`."""

    def __init__(self, port, origin, tls_name=None, source="127.0.0.1", path="/ws", timeout=60):
        if isinstance(port, str):  # the program's own Unix socket, as nginx opens it
            raw = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            raw.settimeout(timeout)
            raw.connect(port)
        else:
            raw = socket.create_connection(("::1" if ":" in source else "127.0.0.1", port),
                                           timeout=timeout, source_address=(source, 0))
        if tls_name:
            context = ssl.create_default_context()
            context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
            raw = context.wrap_socket(raw, server_hostname=tls_name)
        self.s = raw
        self.s.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                        "Sec-WebSocket-Version: 13\r\nOrigin: %s\r\n\r\n"
                        % (path, tls_name or HOST, base64.b64encode(os.urandom(16)).decode(),
                           origin)).encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.s.recv(4096)
            if not chunk:
                break
            self.buffer += chunk
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        self.status = head.split(b"\r\n")[0].decode(errors="replace")
        self.close_code = None

    def _take(self, n):
        while len(self.buffer) < n:
            chunk = self.s.recv(65536)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def receive(self):
        """The next frame's opcode and payload."""
        first, second = self._take(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._take(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._take(8))[0]
        return first & 0x0F, self._take(length)

    @staticmethod
    def frame(payload, opcode=2, length=None):
        """A client's frame: masked; its length as given, else the payload's."""
        n = len(payload) if length is None else length
        if n < 126:
            header = bytes([0x80 | opcode, 0x80 | n])
        elif n < 65536:
            header = bytes([0x80 | opcode, 0x80 | 126]) + struct.pack(">H", n)
        else:
            header = bytes([0x80 | opcode, 0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        return header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))

    def send(self, payload):
        self.s.sendall(self.frame(payload))

    def until(self, marker=None):
        """The program's bytes until `marker` (or the close, whose code is kept)."""
        data = b""
        while marker is None or marker not in data:
            try:
                opcode, payload = self.receive()
            except (EOFError, OSError):
                break
            if opcode == 8:
                self.close_code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 0
                break
            data += payload
        return data

    def close(self):
        self.s.close()


HOST = "bbs.example.org"
SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "contrib", "nginx",
                    "zoq-appgen.conf")


class Nginx:
    """Debian's nginx with contrib/nginx's site as it stands, on its own ports 80 and 443, in
    front of the program's socket (the test's own path for the site's Unix socket): only the test's certificate
    pair and the page's directory are put into the site. The machine's own ports are never touched: it runs
    only in a network namespace of its own (tests/web/in_own_network.sh)."""

    http, https = 80, 443

    def __init__(self, work, page):
        if os.environ.get("ZOQ_OWN_NETWORK") != "1":
            raise RuntimeError("nginx takes ports 80 and 443: run in_own_network.sh")
        self.work = work
        # The site's pair, signed by the test's own authority (which names where its
        # revocation list would be), as a CA's pair is.
        key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
        self.authority = os.path.join(work, "ca.pem")
        ca_key = os.path.join(work, "ca.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=test authority", "-keyout", ca_key,
                        "-out", self.authority], check=True, capture_output=True)
        request, extensions = os.path.join(work, "leaf.csr"), os.path.join(work, "leaf.ext")
        subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + HOST,
                        "-keyout", key, "-out", request], check=True, capture_output=True)
        with open(extensions, "w") as f:
            f.write("subjectAltName=DNS:%s\nkeyUsage=digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n"
                    "crlDistributionPoints=URI:http://crl.example.org/test.crl\n" % HOST)
        subprocess.run(["openssl", "x509", "-req", "-in", request, "-CA", self.authority,
                        "-CAkey", ca_key, "-set_serial", "0x" + os.urandom(16).hex(), "-days", "1",
                        "-extfile", extensions, "-out", cert], check=True, capture_output=True)
        with open(self.authority) as f:
            authority = f.read()
        with open(cert, "a") as f:
            f.write(authority)  # the full chain, as certbot's fullchain.pem
        with open(SITE) as f:
            site = f.read()
        for old, new in [
                ("/etc/letsencrypt/live/%s/fullchain.pem" % HOST, cert),
                ("/etc/letsencrypt/live/%s/privkey.pem" % HOST, key),
                ("root /usr/local/share/zoq-appgen/web", "root " + os.path.abspath(page)),
                ("unix:/run/zoq-appgen/web.sock:", "unix:%s/web.sock:" % work)]:
            assert old in site, old
            site = site.replace(old, new)
        with open(os.path.join(work, "site.conf"), "w") as f:
            f.write(site)
        # Debian's own nginx.conf (its gzip, its TLS protocols, its includes) and its default
        # site beside this one, as a sysop's machine has them; only the files nginx writes
        # (pid, logs, every temporary path) are the test's.
        with open("/etc/nginx/nginx.conf") as f:
            debian = f.read()
        temporary = os.path.join(work, "tmp")
        own = "".join("\t%s_temp_path %s/%s;\n" % (kind, temporary, kind)
                      for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        for pattern, replacement in [
                (r"(?m)^user [^;]*;", "user root;" if os.geteuid() == 0 else ""),
                (r"(?m)^pid [^;]*;", "pid %s/nginx.pid;" % work),
                (r"(?m)^(\s*)error_log [^;]*;", r"\1error_log %s/error.log;" % work),
                (r"(?m)^(\s*)access_log [^;]*;", r"\1access_log %s/access.log;" % work),
                (r"(?m)^(\s*)include /etc/nginx/sites-enabled/\*;",
                 r"\1include %s/default-site.conf;\n\1include %s/site.conf;\n%s" % (work, work, own))]:
            debian, count = re.subn(pattern, replacement, debian)
            assert count == 1 or pattern.startswith("(?m)^user"), pattern
        with open(os.path.join(work, "nginx.conf"), "w") as f:
            f.write(debian)
        shutil.copy("/etc/nginx/sites-available/default", os.path.join(work, "default-site.conf"))
        for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(temporary, kind), exist_ok=True)
        self.output = open(os.path.join(work, "nginx.out"), "wb")
        self.process = subprocess.Popen(
            # Debian's prefix, where its modules are; every path nginx writes is the test's.
            ["/usr/sbin/nginx", "-e", os.path.join(work, "error.log"), "-c",
             os.path.join(work, "nginx.conf"), "-g", "daemon off;"],
            stdout=self.output, stderr=subprocess.STDOUT)
        def log():
            text = ""
            for name in ("nginx.out", "error.log"):
                path = os.path.join(work, name)
                if os.path.exists(path):
                    with open(path, errors="replace") as f:
                        text += f.read()
            return text
        wait_for_port(self.https, self.process, "nginx", log)

    def request(self, host, path="/", upgrade=False, sni=None, extra=""):
        """The status line and headers of one https request for `host` (its TLS for `sni`,
        by default the same name), and the body; both empty where the site gives that name
        no TLS at all."""
        context = ssl.create_default_context()
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        answer = b""
        with socket.create_connection(("127.0.0.1", self.https), timeout=5) as raw:
            try:
                s = context.wrap_socket(raw, server_hostname=sni or host)
            except ssl.SSLError:
                return "", b""
            with s:
                headers = "Host: %s\r\n%s" % (host, extra)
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



def read_menu_geometry(fixtures):
    """The title and menu screen's places, as the program has them (menu.geometry)."""
    with open(os.path.join(fixtures, "menu.geometry")) as f:
        return {key: int(value) for key, value in
                (line.split() for line in f if line.strip() and not line.startswith("#"))}


MENU = read_menu_geometry(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                        "fixtures"))


def menu_finished(row=MENU["first_row"]):
    """The title screen is complete: the box's last line and the marker on row, cursor in it."""
    column = MENU["marker_column"]
    return lambda s: (s.glyph(58, MENU["bottom_row"]) == "─" and s.glyph(column, row) == "∙"
                      and s.cursor == (column + 1, row))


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


URL = "https://%s/" % HOST


def start_site_chromium(**options):
    """Chromium that finds the site's name on this namespace's loopback and takes the test's
    certificate."""
    flags = ["--host-resolver-rules=MAP %s 127.0.0.1" % HOST, "--ignore-certificate-errors"]
    return start_chromium(extra_flags=flags, **options)
