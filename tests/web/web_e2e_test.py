#!/usr/bin/python3
"""A caller in a real browser: the site in nginx, the program's socket behind it, and the page
in Debian's headless Chromium, in a network namespace of the test's own.

web_e2e_test.py PROGRAM PAGE_DIR FIXTURES_DIR [unittest arguments]
"""

import io
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

PROGRAM, PAGE, FIXTURES = sys.argv[1:4]
del sys.argv[1:4]
# Under AddressSanitizer the program's memory is mostly the sanitizer's: no bound holds.
SANITIZED = os.environ.get("ZOQ_SANITIZED") == "1"


def load_fixture(name):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        lines = f.read().split("\n")
    split = lines.index("--")
    glyphs, colours = lines[:split], lines[split + 1:split + 26]
    assert len(glyphs) == 25 and len(colours) == 25, name
    return glyphs, colours


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def files_in(directory):
    return {name: read_bytes(os.path.join(directory, name)) for name in os.listdir(directory)}


def compare_with_fixture(screen, name):
    """Empty when every cell shows the fixture's glyph in its colour on black, in no bold."""
    glyphs, colours = load_fixture(name)
    report = []
    for row in range(1, 26):
        for column in range(1, 81):
            want = glyphs[row - 1][column - 1]
            code = colours[row - 1][column - 1]
            want_colour = -1 if code == "." else int(code, 16)
            have = screen.glyph(column, row)
            ok = have == want and screen.background(column, row) in (-1, 0)
            ok = ok and not screen.bold(column, row)
            if want != " ":
                ok = ok and screen.colour(column, row) == want_colour
            if not ok:
                report.append("(%d,%d): want %r colour %d, have %r colour %d on %d bold %s" % (
                    column, row, want, want_colour, have, screen.colour(column, row),
                    screen.background(column, row), screen.bold(column, row)))
    if report:
        return "\n".join(report[:12] + ["%d cells differ" % len(report), screen.dump()])
    return ""


def filled_form_differences(screen, name, answers, prompt_row):
    """Empty when the screen is the form of the fixture with each answer in a slot of its own
    (light green, the rest of the slot's dots kept) and the prompt on prompt_row."""
    glyphs, colours = load_fixture(name)
    expected = [list(row) for row in glyphs]
    expected_colours = [list(row) for row in colours]
    report, found = [], []
    for row in range(1, 26):
        for column in range(1, 81):
            if glyphs[row - 1][column - 1] != "∙" or glyphs[row - 1][column - 2] != "[":
                continue
            end = column
            while end <= 80 and screen.glyph(end, row) not in "∙]":
                expected[row - 1][end - 1] = screen.glyph(end, row)
                expected_colours[row - 1][end - 1] = "a"
                end += 1
            # A Backspace leaves a blank where the dot was.
            found.append("".join(screen.glyph(c, row) for c in range(column, end)).rstrip())
    if sorted(found) != sorted(answers):
        report.append("the slots hold %s" % found)
    prompt = screen.text(prompt_row)
    at = prompt.find("■■■Press Enter■■■")
    if at < 0:
        report.append("no prompt on row %d: %r" % (prompt_row, prompt))
    for row in range(1, 26):
        for column in range(1, 81):
            if row == prompt_row:
                continue
            want = expected[row - 1][column - 1]
            code = expected_colours[row - 1][column - 1]
            if screen.glyph(column, row) != want or (
                    want != " " and screen.colour(column, row) != int(code, 16)):
                report.append("(%d,%d): want %r colour %s, have %r colour %d" % (
                    column, row, want, code, screen.glyph(column, row),
                    screen.colour(column, row)))
    return "\n".join(report[:12] + ([screen.dump()] if report else []))


class WebCaller(unittest.TestCase):
    """The web front end as the sysop puts it up: nginx with contrib/nginx's site, the
    program's socket behind it on the site's port with the unit's own options (its --origin
    the site's name), and a caller in Chromium at https://bbs.example.org/: the real ports, in
    a network namespace of the test's own, as a browser and the site meet."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zoq-web-")
        os.chmod(cls.work, 0o755)
        cls.engine = browser.Sockets(PROGRAM, cls.work)
        cls.nginx = browser.Nginx(cls.work, PAGE)
        cls.driver = browser.start_site_chromium(browser_log=True)

    @classmethod
    def tearDownClass(cls):
        browser.stop_chromium(cls.driver)
        cls.nginx.stop()
        cls.engine.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        # The last test's page goes, and with it that connection's program.
        self.driver.get("about:blank")
        self.engine.wait_for_children(0, 5)
        self.engine.idle = None
        self.statuses_before = len(self.engine.status_lines())

    def open_page(self):
        self.driver.get(browser.URL)
        screen = browser.wait_for(self.driver, browser.menu_finished())
        self.assertIsNotNone(screen, "no finished menu in the page:\n" + self.engine.log())
        return screen

    def type(self, *keys):
        self.driver.find_element(By.CSS_SELECTOR, ".xterm-helper-textarea").send_keys(*keys)

    def wait(self, predicate, what):
        screen = browser.wait_for(self.driver, predicate)
        if screen is None:
            last = browser.read_screen(self.driver)
            self.fail("no %s; the page shows:\n%s" % (what, last.dump() if last else "nothing"))
        return screen

    def next_status(self, timeout):
        statuses = self.engine.wait_for_statuses(self.statuses_before + 1, timeout)
        return statuses[self.statuses_before] if len(statuses) > self.statuses_before else None

    def direct(self, origin, **options):
        """A WebSocket straight to the program's socket, as nginx would open it."""
        return browser.WebSocket(self.engine.path, origin, **options)

    def through_nginx(self, origin="https://" + browser.HOST, **options):
        return browser.WebSocket(self.nginx.https, origin, tls_name=browser.HOST, **options)

    def test_the_title_screen_cell_by_cell_and_on_the_screenshot(self):
        screen = self.open_page()
        self.assertEqual(screen.size, (80, 25))
        self.assertEqual(compare_with_fixture(screen, "menu.screen"), "")
        # A canvas draws the cells (the box art joins), in the font that came with the page.
        self.assertTrue(self.driver.execute_script(
            "return document.querySelectorAll('.xterm-screen canvas').length > 0 &&"
            " document.fonts.check('16px \"DejaVu Sans Mono\"');"))

        box = self.driver.execute_script(
            "const r = document.querySelector('.xterm-screen').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height, window.devicePixelRatio];")
        shot = Image.open(io.BytesIO(self.driver.get_screenshot_as_png())).convert("RGB")
        left, top, width, height, scale = box
        cell_w, cell_h = width / 80 * scale, height / 25 * scale
        glyphs, colours = load_fixture("menu.screen")
        samples = []
        for row in range(1, 26):
            for column in range(1, 81):
                glyph = glyphs[row - 1][column - 1]
                # Glyphs with ink at their centre: box lines, dots, the marker, capitals.
                inked = glyph in "─│┌┐└┘·∙»" or (row in (2, 4) and glyph in "ZQACGU")
                blank = glyph == " " and 17 <= column <= 58 and 7 <= row <= 13
                if (inked or (blank and column % 7 == 0)) and (column, row) != screen.cursor:
                    samples.append((column, row, 0 if blank else int(colours[row - 1][column - 1], 16)))
        self.assertGreater(len(samples), 40)
        wrong = []
        for column, row, want in samples:
            cx = left * scale + (column - 0.5) * cell_w
            cy = top * scale + (row - 0.5) * cell_h
            # The palette colours found in the middle of the cell: the most frequent one that
            # is not the black background is the glyph's colour.
            counts = {}
            for y in range(int(cy - cell_h / 4), int(cy + cell_h / 4) + 1):
                for x in range(int(cx - cell_w / 4), int(cx + cell_w / 4) + 1):
                    pixel = shot.getpixel((x, y))
                    if pixel in browser.PALETTE_RGB:
                        colour = browser.PALETTE_RGB.index(pixel)
                        counts[colour] = counts.get(colour, 0) + 1
            ink = {c: n for c, n in counts.items() if c != 0}
            have = max(ink, key=ink.get) if ink else (0 if counts else None)
            if have != want:
                wrong.append("(%d,%d) %r: want colour %d, have %s %s" % (
                    column, row, glyphs[row - 1][column - 1], want, have, counts))
        self.assertEqual(wrong, [])

    def test_a_member_application_typed_in_the_page_lands_in_the_inbox(self):
        self.open_page()
        self.type(Keys.ARROW_DOWN)
        self.wait(browser.menu_finished(9), "marker on the member row")
        self.type(Keys.ARROW_UP)
        self.wait(browser.menu_finished(8), "marker back on the first row")
        self.type(Keys.ARROW_DOWN, Keys.ENTER)
        screen = self.wait(lambda s: s.cursor == (13, 2), "member form")
        self.assertEqual(compare_with_fixture(screen, "member_form.screen"), "")

        keys = ["a1x", Keys.BACKSPACE, Keys.ENTER]  # a Backspace on the way
        for k in range(2, 24):
            keys += ["a%d" % k, Keys.ENTER]
        self.type(*keys)
        screen = self.wait(lambda s: "Press Enter" in s.text(20), "first prompt")
        self.assertEqual(filled_form_differences(screen, "member_form.screen",
                                                 ["a%d" % k for k in range(1, 24)], 20), "")
        self.type(Keys.ENTER)
        self.wait(lambda s: "Press Enter" in s.text(25), "second prompt")
        self.type(Keys.ENTER)
        screen = self.wait(browser.menu_finished(), "menu after the application")
        self.assertEqual(compare_with_fixture(screen, "menu.screen"), "")

        expected = read_bytes(os.path.join(FIXTURES, "member_numbered.app"))
        self.assertEqual(sorted(os.listdir(self.engine.inbox)), ["a1_MEM.APP"])
        self.assertEqual(read_bytes(os.path.join(self.engine.inbox, "a1_MEM.APP")), expected)
        self.assertEqual(read_bytes(os.path.join(self.engine.directory, "ZOQ-MEM.APP")), expected)
        self.assertIsNone(self.next_status(0), "the program goes on after the application")
        # The site's policy held for the whole application.
        violations = [entry["message"] for entry in self.driver.get_log("browser")
                      if "Content Security Policy" in entry["message"]]
        self.assertEqual(violations, [])

    def test_a_browser_with_big_and_non_ascii_cookies_is_served(self):
        # Cookies a site's other pages may have set: one not ASCII, one of 3,600 bytes.
        self.driver.get(browser.URL)
        self.driver.execute_script(
            "document.cookie = 'n=Jos\u00e9; path=/; secure';"
            "document.cookie = 'big=' + 'x'.repeat(3600) + '; path=/; secure';")
        self.assertIn("big=", self.driver.execute_script("return document.cookie;"))
        screen = self.open_page()
        self.assertEqual(compare_with_fixture(screen, "menu.screen"), "")
        self.driver.execute_script(
            "document.cookie = 'n=; max-age=0; path=/; secure';"
            "document.cookie = 'big=; max-age=0; path=/; secure';")

    def test_a_closed_tab_or_a_page_left_ends_the_program_at_once_with_nothing_written(self):
        for leave in ("close the tab", "go to another page"):
            with self.subTest(leave):
                self.statuses_before = len(self.engine.status_lines())
                before_inbox = sorted(os.listdir(self.engine.inbox))
                before_run = files_in(self.engine.directory)
                first = self.driver.current_window_handle
                self.driver.switch_to.new_window("tab")
                try:
                    self.open_page()
                    self.type(Keys.ARROW_DOWN, Keys.ENTER)
                    self.wait(lambda s: s.cursor == (13, 2), "member form")
                    self.type("Dr", Keys.ENTER, "Half an answer")
                    self.wait(lambda s: any("Half an answer" in s.text(r) for r in range(1, 26)),
                              "the second answer on its way")
                    self.assertEqual(len(self.engine.wait_for_children(1, 5)), 1,
                                     "one program for the page")
                finally:
                    if leave == "go to another page":
                        self.driver.get("about:blank")
                    closed = time.monotonic()
                    self.driver.close()
                    self.driver.switch_to.window(first)
                # nginx closes the program's connection with the browser's: it ends at once.
                self.assertEqual(self.next_status(4.5), 255, self.engine.log())
                self.assertLess(time.monotonic() - closed, 4.5)
                self.assertEqual(self.engine.wait_for_children(0, 2), [])
                self.assertEqual(sorted(os.listdir(self.engine.inbox)), before_inbox)
                self.assertEqual(files_in(self.engine.directory), before_run)

    def test_esc_clears_an_answer_and_ctrl_c_ends_the_program(self):
        self.open_page()
        self.type(Keys.ARROW_DOWN, Keys.ENTER)
        self.wait(lambda s: s.cursor == (13, 2), "member form")
        self.type("wrong")
        self.wait(lambda s: s.cursor == (18, 2), "the typed answer")
        self.type(Keys.ESCAPE, "Dr")
        screen = self.wait(lambda s: s.cursor == (15, 2), "the answer typed again")
        self.assertEqual(screen.text(2)[12:15], "Dr ")
        self.assertNotIn("wrong", screen.text(2))
        self.type(Keys.CONTROL, "c")
        self.assertEqual(self.next_status(5), 255)
        self.wait(lambda s: s.status == "connection closed", "connection closed line")
        self.assertEqual(os.listdir(self.engine.inbox), [])

    def test_an_idle_caller_is_told_goodbye_and_the_page_says_so(self):
        self.engine.idle = "0.02"
        self.driver.get(browser.URL)
        self.wait(lambda s: any("No key for 0.02 minutes: goodbye." in s.text(r)
                                for r in range(1, 26)) and s.status == "connection closed",
                  "goodbye and connection closed")
        self.assertEqual(self.next_status(5), 255)

    def test_quitting_closes_the_connection_and_the_page_says_so(self):
        self.open_page()
        self.assertEqual(browser.read_screen(self.driver).status, "")
        self.type(*([Keys.ARROW_DOWN] * (browser.MENU["quit_row"] - browser.MENU["first_row"])))
        self.wait(browser.menu_finished(browser.MENU["quit_row"]), "marker on Quit Program")
        self.type(Keys.ENTER)
        self.assertEqual(self.next_status(5), 0)
        self.wait(lambda s: s.status == "connection closed", "connection closed line")

    def test_each_origin_is_answered_by_the_program_itself(self):
        # What a page elsewhere gets, whatever nginx passes on: only https and the one name,
        # in any case (browsers send it lower-case; a name is the same in capitals).
        cases = [("https://bbs.example.org", "101"), ("HTTPS://BBS.EXAMPLE.ORG", "101"),
                 ("https://elsewhere.example", "403"), ("http://bbs.example.org", "403"),
                 ("https://bbs.example.org:8443", "403"), ("null", "403")]
        for origin, status in cases:
            with self.subTest(origin):
                ws = self.direct(origin)
                self.assertTrue(ws.status.startswith("HTTP/1.1 " + status), ws.status)
                ws.close()
        self.assertEqual(self.engine.wait_for_statuses(self.statuses_before + len(cases), 10)
                         [self.statuses_before:], [255] * len(cases))
        self.assertEqual(self.engine.wait_for_children(0, 5), [])

    def test_sixteen_callers_beside_a_huge_frame_and_a_caller_who_never_reads(self):
        """Each web caller is a process of his own: what a hostile one sends costs his own
        program a bounded few MiB and nobody else anything."""
        callers = []
        try:
            for n in range(16):
                callers.append(self.through_nginx(source="127.0.0.%d" % (n + 2)))
                self.assertTrue(callers[-1].status.startswith("HTTP/1.1 101"), callers[-1].status)
            for ws in callers:
                ws.until(b"\xe2\x88\x99")  # the menu's marker: the title is done
            self.assertEqual(len(self.engine.wait_for_children(16, 10)), 16)

            # One frame of 256 MiB: refused with 1009 at its first byte, so the rest is never
            # read; what else is sent finds the connection gone.
            huge = self.through_nginx(source="127.0.0.100")
            huge.until(b"\xe2\x88\x99")
            huge.s.sendall(browser.WebSocket.frame(b"", length=256 << 20) + b"q")
            huge.until()
            self.assertEqual(huge.close_code, 1009)
            try:
                huge.s.sendall(b"\0" * (1 << 20))
            except OSError:
                pass
            huge.close()

            # A caller who sends Ctrl-L (repaint) without end and never reads: his program
            # keeps one frame for him, not a queue, and reads on at no cost.
            pids_before = set(self.engine.children())
            never = self.through_nginx(source="127.0.0.101")
            never_pid = self.engine.wait_for_new_child(pids_before, 10)
            self.assertIsNotNone(never_pid, "no program for the never-reader")
            never.s.settimeout(5)
            repaint = browser.WebSocket.frame(b"\x0c" * 64) * 256
            try:
                for _ in range((4 << 20) // len(repaint)):
                    never.s.sendall(repaint)
            except (socket.timeout, OSError):
                pass
            self.assertIn(never_pid, self.engine.children(), "the never-reader is served")
            if not SANITIZED:
                self.assertLess(browser.peak_kib(never_pid), 8 * 1024)

            # The sixteen are served as before, each by a program of a few MiB.
            for ws in callers:
                ws.send(b"\x1b[B")
                self.assertIn(b"\xe2\x88\x99", ws.until(b"\xe2\x88\x99"))
            peaks = {pid: browser.peak_kib(pid) for pid in self.engine.wait_for_children(17, 10)}
            self.assertEqual(len(peaks), 17)
            if not SANITIZED:
                self.assertLess(max(peaks.values()), 8 * 1024, "peak resident KiB: %s" % peaks)
            never.close()
        finally:
            for ws in callers:
                ws.close()
        ended = self.engine.wait_for_statuses(self.statuses_before + 18, 20)
        self.assertEqual(ended[self.statuses_before:], [255] * 18, self.engine.log())

    def test_the_site_s_headers_font_and_favicon(self):
        head, _ = self.nginx.request(browser.HOST)
        self.assertTrue(head.startswith("HTTP/1.1 200"), head)
        lines = head.split("\r\n")[1:]
        headers = {}
        for line in lines:
            name, _, value = line.partition(": ")
            headers.setdefault(name.lower(), []).append(value)
        for name, value in [
                ("content-security-policy", "default-src 'none'; script-src 'self'; style-src "
                 "'self'; font-src 'self'; img-src 'self'; connect-src wss://bbs.example.org; "
                 "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"),
                ("strict-transport-security", "max-age=63072000"),
                ("x-content-type-options", "nosniff"), ("referrer-policy", "no-referrer"),
                ("x-frame-options", "DENY"), ("cross-origin-opener-policy", "same-origin"),
                ("cross-origin-resource-policy", "same-origin"), ("cache-control", "no-cache"),
                ("server", "nginx")]:
            self.assertEqual(headers.get(name), [value], name)
        self.assertIn("camera=()", headers["permissions-policy"][0])
        head, _ = self.nginx.request(browser.HOST, "/fonts/DejaVuSansMono.ttf")
        self.assertIn("\r\nContent-Type: font/ttf\r\n", head)
        # The page's own icon, so no browser asks for one that is not there.
        head, body = self.nginx.request(browser.HOST, "/favicon.svg")
        self.assertTrue(head.startswith("HTTP/1.1 200") and b"<svg" in body, head)
        self.driver.get(browser.URL)
        self.assertIsNotNone(browser.wait_for(self.driver, browser.menu_finished()))
        with open(os.path.join(self.work, "access.log")) as f:
            misses = [line for line in f if '" 404 ' in line]
        self.assertEqual(misses, [])
        # The WebSocket's answer has each header once, and says no more of the server.
        head, _ = self.nginx.request(browser.HOST, "/ws", upgrade=True)
        self.assertEqual(head.count("X-Content-Type-Options"), 1, head)

    def test_testssl_finds_nothing_weak(self):
        """Debian's testssl.sh against the site: its protocols, suites, vulnerabilities and
        headers, without a line it rates NOT ok, VULNERABLE or potentially so."""
        done = subprocess.run(
            ["testssl", "--quiet", "--color", "0", "--warnings", "off", "--ip", "127.0.0.1",
             "--add-ca", self.nginx.authority,
             "--sneaky", "--fast", "-p", "-s", "-f", "-S", "-P", "-U", "-h",
             "https://%s/" % browser.HOST],
            capture_output=True, text=True, timeout=600)
        report = done.stdout
        self.assertIn("TLS 1.3", report)
        weak = [line for line in report.splitlines()
                if "NOT ok" in line or "VULNERABLE" in line or "potentially" in line]
        self.assertEqual(weak, [], report)

    def test_a_caller_is_held_to_four_connections_an_ipv6_one_by_his_64(self):
        """Four at once from one caller, the fifth refused, whichever addresses of his /64 he
        takes (nginx writes each of these three differently); another /64 and another IPv4
        address are served beside him."""
        for address in ("fd64::1", "fd64:0:0:0:1::", "fd64::2:0:0:0", "fd64::1:2:3:4:5"):
            subprocess.run(["ip", "-6", "addr", "add", address + "/128", "dev", "lo", "nodad"],
                           check=True)
        for sources, other in ((["127.0.0.60"], "127.0.0.61"),
                               (["fd64::1", "fd64:0:0:0:1::", "fd64::2:0:0:0"], "fd64::1:2:3:4:5")):
            held = []
            try:
                for n in range(4):
                    held.append(self.through_nginx(source=sources[n % len(sources)]))
                    self.assertTrue(held[-1].status.startswith("HTTP/1.1 101"), held[-1].status)
                for source in sources:
                    refused = self.through_nginx(source=source)
                    self.assertEqual(refused.status, "HTTP/1.1 503 Service Temporarily Unavailable",
                                     source)
                    refused.close()
                served = self.through_nginx(source=other)
                self.assertTrue(served.status.startswith("HTTP/1.1 101"), (other, served.status))
                served.close()
            finally:
                for ws in held:
                    ws.close()

    def test_another_host_name_gets_no_websocket_and_no_page(self):
        # No TLS for another name on 443 (this site is the only one there).
        self.assertEqual(self.nginx.request("elsewhere.example", "/ws", upgrade=True), ("", b""))
        self.assertEqual(self.nginx.request("elsewhere.example"), ("", b""))
        # The program's own check, for a page on a name that reaches the site all the same
        # (DNS rebinding): its Origin is not the site's.
        ws = self.through_nginx("https://rebind.example")
        self.assertEqual(ws.status, "HTTP/1.1 403 Forbidden")
        ws.close()

    def test_the_port_s_default_servers_decide_nothing_for_the_site(self):
        # Another Host over the site's own TLS: no page of nginx's, no version said.
        head, body = self.nginx.request("other.example.org", sni=browser.HOST)
        self.assertTrue(head.startswith("HTTP/1.1 421"), head)
        self.assertNotIn(b"Welcome to nginx", body)
        self.assertNotIn("nginx/", head + body.decode(errors="replace"))
        # Nothing compressed, whatever the browser takes (Debian's nginx.conf has gzip on).
        head, _ = self.nginx.request(browser.HOST, extra="Accept-Encoding: gzip, deflate\r\n")
        self.assertTrue(head.startswith("HTTP/1.1 200"), head)
        self.assertNotIn("content-encoding", head.lower())
        # The key exchange's groups, whichever server the handshake meets first.
        def s_client(*options):
            return subprocess.run(
                ["openssl", "s_client", "-connect", "127.0.0.1:%d" % self.nginx.https,
                 "-servername", browser.HOST] + list(options),
                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertNotEqual(s_client("-groups", "secp521r1").returncode, 0, "secp521r1 is offered")
        self.assertIn("Server Temp Key: X25519", s_client("-tls1_2").stdout)
        # Headers sent slowly are let go in seconds on both ports, not nginx's default minute.
        def held(port, tls):
            raw = socket.create_connection(("127.0.0.1", port), timeout=60)
            started = time.monotonic()
            if tls:
                context = ssl.create_default_context()
                context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
                raw = context.wrap_socket(raw, server_hostname=browser.HOST)
            raw.sendall(b"GET / HTTP/1.1\r\nHost: " + browser.HOST.encode() + b"\r\n")
            try:
                while raw.recv(4096):
                    pass
            except (OSError, ssl.SSLError):
                pass
            raw.close()
            return time.monotonic() - started
        for port, tls in ((self.nginx.http, False), (self.nginx.https, True)):
            self.assertLess(held(port, tls), 30, "port %d held slow headers" % port)

    def test_a_websocket_through_nginx_and_no_directory_listed(self):
        head, body = self.nginx.request(browser.HOST, "/ws", upgrade=True)
        self.assertTrue(head.startswith("HTTP/1.1 101"), head)
        head, body = self.nginx.request(browser.HOST, "/xterm/")
        self.assertFalse(head.startswith("HTTP/1.1 200"), head)
        self.assertNotIn(b"xterm.js", body)



if __name__ == "__main__":
    unittest.main(verbosity=2)
