#!/usr/bin/python3
"""What the web front end costs a caller and a sysop, as deployed: nginx with the site on its
ports 80 and 443, the program's socket behind it, Debian's headless Chromium on the page, in
a network namespace of its own.

tests/web/in_own_network.sh /usr/bin/python3 bench/web_bench.py PROGRAM PAGE_DIR [RUNS]

PAGE_DIR is what `scripts/web.sh page DIR` puts together. Prints the time from opening the
page to the finished menu, the bytes on the WebSocket for the title and the member form, and
the memory of a caller's program: with one caller, with sixteen, and for a caller who sends
without end and never reads.
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402


def kib(pid, field):
    """A memory figure of /proc/PID/status in KiB (VmRSS, VmHWM)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def pss(pid):
    """The process's proportional share of the memory it maps, in KiB."""
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def first(events, method):
    return next(t for m, t, _ in events if m == method)


def mib(value):
    return "%.2f" % (value / 1024)


def main():
    if os.environ.get("ZOQ_OWN_NETWORK") != "1":
        sys.exit("web_bench.py takes ports 80 and 443: run it in tests/web/in_own_network.sh")
    program, page = sys.argv[1:3]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    work = tempfile.mkdtemp(prefix="zoq-web-bench-")
    os.chmod(work, 0o755)
    engine = browser.Sockets(program, work)
    nginx = browser.Nginx(work, page)
    driver = browser.start_site_chromium(performance_log=True)
    try:
        to_menu, to_socket, to_first_byte, title = [], [], [], []
        for _ in range(runs):
            driver.get("about:blank")
            engine.wait_for_children(0, 10)
            browser.network_events(driver)  # forget what came before
            start = time.monotonic()
            driver.get(browser.URL)
            browser.wait_for(driver, browser.menu_finished(), timeout=30)
            to_menu.append(time.monotonic() - start)
            events = browser.network_events(driver)
            opened = first(events, "Network.requestWillBeSent")
            to_socket.append(first(events, "Network.webSocketHandshakeResponseReceived") - opened)
            to_first_byte.append(first(events, "Network.webSocketFrameReceived") - opened)
            title.append(browser.websocket_bytes(events))
        (child,) = engine.children()
        one = (kib(child, "VmRSS"), pss(child), kib(child, "VmHWM"))
        driver.find_element(By.CSS_SELECTOR, ".xterm-helper-textarea").send_keys(
            Keys.ARROW_DOWN, Keys.ENTER)
        browser.wait_for(driver, lambda s: s.cursor == (13, 2), timeout=30)
        form = browser.websocket_bytes(browser.network_events(driver))
        driver.get("about:blank")
        engine.wait_for_children(0, 10)

        # Sixteen callers at the menu, each from an address of his own.
        callers = [browser.WebSocket(nginx.https, "https://" + browser.HOST,
                                     tls_name=browser.HOST, source="127.0.0.%d" % (n + 2))
                   for n in range(16)]
        for ws in callers:
            ws.until(b"\xe2\x88\x99")
        shares = [pss(pid) for pid in engine.children()]
        for ws in callers:
            ws.close()
        engine.wait_for_children(0, 10)

        # A caller who sends 16 MiB of Ctrl-L and never reads.
        never = browser.WebSocket(nginx.https, "https://" + browser.HOST, tls_name=browser.HOST)
        pid = engine.wait_for_new_child(set(), 10)
        frames = browser.WebSocket.frame(b"\x0c" * 64) * 256
        start = time.monotonic()
        for _ in range((16 << 20) // len(frames)):
            never.s.sendall(frames)
        flood_seconds = time.monotonic() - start
        flooded = kib(pid, "VmHWM")
        never.close()

        # A frame of 256 MiB: from its header to the refusal.
        huge = browser.WebSocket(nginx.https, "https://" + browser.HOST, tls_name=browser.HOST)
        huge.until(b"\xe2\x88\x99")
        start = time.monotonic()
        huge.s.sendall(browser.WebSocket.frame(b"", length=256 << 20) + b"q")
        huge.until()
        refusal = time.monotonic() - start
        huge.close()

        def ms(values):
            return "%.0f ms" % (1000 * statistics.median(values))
        print("web front end through nginx (TLS), median of %d runs" % runs)
        print("| figure | value |")
        print("|---|---|")
        print("| opening the page to the finished menu | %.2f s (%.2f to %.2f) |" % (
            statistics.median(to_menu), min(to_menu), max(to_menu)))
        print("| opening the page to the WebSocket open (page, font, terminal, handshake) | %s |"
              % ms(to_socket))
        print("| opening the page to the program's first byte | %s |" % ms(to_first_byte))
        print("| title and menu on the WebSocket | %d bytes in %d frames |" % title[-1][:2])
        print("| marker move and member form on the WebSocket | %d bytes in %d frames (%d bytes"
              " sent: Down and Enter) |" % form)
        print("| one caller's program: resident / proportional share / peak | %s / %s / %s MiB |"
              % (mib(one[0]), mib(one[1]), mib(one[2])))
        print("| sixteen callers at the menu: proportional share, each / all | %s / %s MiB |"
              % (mib(statistics.median(shares)), mib(sum(shares))))
        print("| a caller who sends 16 MiB of Ctrl-L and never reads: his program's peak |"
              " %s MiB (sent in %.1f s) |" % (mib(flooded), flood_seconds))
        print("| a 256 MiB frame: its header to the refusal (1009) | %.0f ms, close code %s |"
              % (1000 * refusal, huge.close_code))
    finally:
        browser.stop_chromium(driver)
        nginx.stop()
        engine.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
