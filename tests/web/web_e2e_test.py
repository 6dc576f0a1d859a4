#!/usr/bin/python3
"""A caller in a real browser: websocketd and the page in Debian's headless Chromium.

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


class BrowserCaller(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zoq-web-")
        cls.engine = browser.Engine(PROGRAM, PAGE, cls.work)
        cls.driver = browser.start_chromium()

    @classmethod
    def tearDownClass(cls):
        browser.stop_chromium(cls.driver)
        cls.engine.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        # The last test's page goes, and with it that connection's program.
        self.driver.get("about:blank")
        self.engine.wait_for_children(0, 5)
        self.statuses_before = len(self.engine.status_lines())

    def open_page(self):
        self.driver.get(self.engine.url)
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
                    self.assertEqual(len(self.engine.children()), 1, "one program for the page")
                finally:
                    if leave == "go to another page":
                        self.driver.get("about:blank")
                    closed = time.monotonic()
                    self.driver.close()
                    self.driver.switch_to.window(first)
                # websocketd would signal the program after 5 s: it must have ended on its own.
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
        work = tempfile.mkdtemp(prefix="zoq-web-idle-")
        engine = browser.Engine(PROGRAM, PAGE, work, idle="0.02")
        try:
            self.driver.get(engine.url)
            self.wait(lambda s: any("No key for 0.02 minutes: goodbye." in s.text(r)
                                    for r in range(1, 26)) and s.status == "connection closed",
                      "goodbye and connection closed")
            self.assertEqual(engine.wait_for_statuses(1, 5), [255])
        finally:
            engine.stop()
            shutil.rmtree(work, ignore_errors=True)

    def test_quitting_closes_the_connection_and_the_page_says_so(self):
        self.open_page()
        self.assertEqual(browser.read_screen(self.driver).status, "")
        self.type(*([Keys.ARROW_DOWN] * 4))
        self.wait(browser.menu_finished(12), "marker on Quit Program")
        self.type(Keys.ENTER)
        self.assertEqual(self.next_status(5), 0)
        self.wait(lambda s: s.status == "connection closed", "connection closed line")

    def upgrade(self, origin):
        """A WebSocket upgrade by hand: the connection and the first line of the answer."""
        s = socket.create_connection(("127.0.0.1", self.engine.port), timeout=5)
        s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                   "Sec-WebSocket-Version: 13\r\nOrigin: %s\r\n\r\n"
                   % (self.engine.port, origin)).encode())
        return s, s.recv(4096).decode(errors="replace").split("\r\n")[0]

    def test_an_upgrade_from_another_origin_is_refused(self):
        connection, answer = self.upgrade("http://elsewhere.example")
        connection.close()
        self.assertEqual(answer, "HTTP/1.1 403 Forbidden")
        self.assertIsNone(self.next_status(0.5), "no program was started")

    def test_at_most_16_callers_at_once_and_a_dropped_line_is_a_hang_up(self):
        callers = [self.upgrade(self.engine.url.rstrip("/")) for _ in range(17)]
        try:
            answers = [answer for _, answer in callers]
            self.assertEqual(answers, ["HTTP/1.1 101 Switching Protocols"] * 16
                             + ["HTTP/1.1 429 Too Many Requests"])
            # websocketd answers the upgrade before the program has started.
            self.assertEqual(len(self.engine.wait_for_children(16, 10)), 16)
        finally:
            for connection, _ in callers:
                connection.close()  # no close frame: the line just drops
        statuses = self.engine.wait_for_statuses(self.statuses_before + 16, 4.5)
        self.assertEqual(statuses[self.statuses_before:], [255] * 16)
        self.assertEqual(os.listdir(self.engine.inbox), [])



class NginxCaller(unittest.TestCase):
    """The web front end as the sysop puts it up: nginx with contrib/nginx's site in front,
    websocketd with the unit's own options (its --origin the site's name, no files of its own)
    behind it on the site's port, and a caller in Chromium at https://bbs.example.org/: the
    real ports, in a network namespace of the test's own, as a browser and the site meet."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zoq-nginx-")
        os.chmod(cls.work, 0o755)
        cls.engine = browser.Engine(PROGRAM, None, cls.work, origin=None, port=8023)
        cls.nginx = browser.Nginx(cls.work, PAGE)
        cls.driver = browser.start_chromium(extra_flags=[
            "--host-resolver-rules=MAP %s 127.0.0.1" % browser.HOST, "--ignore-certificate-errors"],
            browser_log=True)

    @classmethod
    def tearDownClass(cls):
        browser.stop_chromium(cls.driver)
        cls.nginx.stop()
        cls.engine.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_page_through_nginx_with_its_policy_and_no_violation(self):
        head, _ = self.nginx.request(browser.HOST)
        self.assertTrue(head.startswith("HTTP/1.1 200"), head)
        self.assertIn("Content-Security-Policy: default-src 'none'; script-src 'self'", head)
        self.assertIn("X-Content-Type-Options: nosniff", head)
        self.assertIn("Referrer-Policy: no-referrer", head)
        self.driver.get("https://%s/" % browser.HOST)
        screen = browser.wait_for(self.driver, browser.menu_finished())
        self.assertIsNotNone(screen, "no finished menu through nginx")
        self.assertEqual(compare_with_fixture(screen, "menu.screen"), "")
        keys = self.driver.find_element(By.CSS_SELECTOR, ".xterm-helper-textarea")
        keys.send_keys(Keys.ARROW_DOWN, Keys.ENTER)
        screen = browser.wait_for(self.driver, lambda s: s.cursor == (13, 2))
        self.assertIsNotNone(screen, "no member form")
        self.assertEqual(compare_with_fixture(screen, "member_form.screen"), "")
        typed = []
        for k in range(1, 24):
            typed += ["a%d" % k, Keys.ENTER]
        keys.send_keys(*typed)
        inbox_file = os.path.join(self.engine.inbox, "a1_MEM.APP")
        deadline = time.monotonic() + 20
        while not os.path.exists(inbox_file) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(read_bytes(inbox_file),
                         read_bytes(os.path.join(FIXTURES, "member_numbered.app")))
        violations = [entry["message"] for entry in self.driver.get_log("browser")
                      if "Content Security Policy" in entry["message"]]
        self.assertEqual(violations, [])

    def test_another_host_name_gets_no_websocket_and_no_page(self):
        # No TLS for another name on 443 (this site is the only one there).
        self.assertEqual(self.nginx.request("elsewhere.example", "/ws", upgrade=True), ("", b""))
        self.assertEqual(self.nginx.request("elsewhere.example"), ("", b""))
        # websocketd's own check, for a name that reaches it all the same (DNS rebinding).
        with socket.create_connection(("127.0.0.1", self.engine.port), timeout=5) as s:
            s.sendall(("GET /ws HTTP/1.1\r\nHost: evil.example:%d\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "Sec-WebSocket-Version: 13\r\nOrigin: http://evil.example:%d\r\n\r\n"
                       % (self.engine.port, self.engine.port)).encode())
            self.assertEqual(s.recv(4096).decode(errors="replace").split("\r\n")[0],
                             "HTTP/1.1 403 Forbidden")

    def test_a_websocket_through_nginx_and_no_directory_listed(self):
        head, body = self.nginx.request(browser.HOST, "/ws", upgrade=True)
        self.assertTrue(head.startswith("HTTP/1.1 101"), head)
        head, body = self.nginx.request(browser.HOST, "/xterm/")
        self.assertFalse(head.startswith("HTTP/1.1 200"), head)
        self.assertNotIn(b"xterm.js", body)


if __name__ == "__main__":
    unittest.main(verbosity=2)
