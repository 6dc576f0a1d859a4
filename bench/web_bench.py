#!/usr/bin/python3
"""What the web front end costs a caller and a sysop, in Debian's headless Chromium.

web_bench.py PROGRAM PAGE_DIR [RUNS]

PAGE_DIR is what `scripts/web.sh page DIR` puts together. Prints the time from opening the
page to the finished menu, the bytes on the WebSocket for the title and the member form, and
the memory of one connection (websocketd's growth plus the program's own).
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


def main():
    program, page = sys.argv[1:3]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    work = tempfile.mkdtemp(prefix="zoq-web-bench-")
    engine = browser.Engine(program, page, work, record_status=False)
    driver = browser.start_chromium(performance_log=True)
    websocketd = engine.process.pid
    try:
        time.sleep(0.5)
        idle = kib(websocketd, "VmRSS")
        # Memory first, on a websocketd that has served nobody: its resident size with 1 to 4
        # callers at the finished menu, each in a tab of his own (the first caller's growth
        # includes serving the page).
        with_callers = []
        for callers in range(1, 5):
            if callers > 1:
                driver.switch_to.new_window("tab")
            driver.get(engine.url)
            browser.wait_for(driver, browser.menu_finished(), timeout=30)
            time.sleep(0.5)
            with_callers.append(kib(websocketd, "VmRSS"))
        child = engine.children()[0]
        ours = (kib(child, "VmRSS"), pss(child), kib(child, "VmHWM"))
        further = (with_callers[-1] - with_callers[0]) / (len(with_callers) - 1)
        for handle in driver.window_handles[1:]:
            driver.switch_to.window(handle)
            driver.close()
        driver.switch_to.window(driver.window_handles[0])

        to_menu, to_socket, to_first_byte, title = [], [], [], []
        for run in range(runs):
            driver.get("about:blank")
            engine.wait_for_children(0, 10)
            browser.network_events(driver)  # forget what came before
            start = time.monotonic()
            driver.get(engine.url)
            browser.wait_for(driver, browser.menu_finished(), timeout=30)
            to_menu.append(time.monotonic() - start)
            events = browser.network_events(driver)
            opened = first(events, "Network.requestWillBeSent")
            to_socket.append(first(events, "Network.webSocketHandshakeResponseReceived") - opened)
            to_first_byte.append(first(events, "Network.webSocketFrameReceived") - opened)
            title.append(browser.websocket_bytes(events))
        driver.find_element(By.CSS_SELECTOR, ".xterm-helper-textarea").send_keys(
            Keys.ARROW_DOWN, Keys.ENTER)
        browser.wait_for(driver, lambda s: s.cursor == (13, 2), timeout=30)
        form = browser.websocket_bytes(browser.network_events(driver))


        def ms(values):
            return "%.0f ms" % (1000 * statistics.median(values))
        print("web front end, median of %d runs" % runs)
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
        print("| websocketd, resident: idle / one caller / each further caller |"
              " %.1f / %.1f / +%.1f MiB |" % (idle / 1024, with_callers[0] / 1024, further / 1024))
        print("| one connection: the program, resident / proportional share / peak |"
              " %.1f / %.1f / %.1f MiB |" % (ours[0] / 1024, ours[1] / 1024, ours[2] / 1024))
    finally:
        browser.stop_chromium(driver)
        engine.stop()
        shutil.rmtree(work, ignore_errors=True)
    if os.environ.get("ZOQ_OWN_NETWORK") == "1":
        through_nginx(program, page, runs)
    else:
        print("(nginx's figures: run the benchmark in tests/web/in_own_network.sh)")


def through_nginx(program, page, runs):
    """The same caller behind nginx with contrib/nginx's site, over TLS."""
    work = tempfile.mkdtemp(prefix="zoq-web-bench-nginx-")
    os.chmod(work, 0o755)
    engine = browser.Engine(program, None, work, record_status=False, origin=None, port=8023)
    nginx = browser.Nginx(work, page)
    driver = browser.start_chromium(performance_log=True, extra_flags=[
        "--host-resolver-rules=MAP %s 127.0.0.1" % browser.HOST, "--ignore-certificate-errors"])
    url = "https://%s/" % browser.HOST
    try:
        to_menu, title = [], []
        for run in range(runs):
            driver.get("about:blank")
            engine.wait_for_children(0, 10)
            browser.network_events(driver)
            start = time.monotonic()
            driver.get(url)
            browser.wait_for(driver, browser.menu_finished(), timeout=30)
            to_menu.append(time.monotonic() - start)
            title.append(browser.websocket_bytes(browser.network_events(driver)))
        print("| through nginx (TLS): opening the page to the finished menu | %.2f s (%.2f to %.2f) |"
              % (statistics.median(to_menu), min(to_menu), max(to_menu)))
        print("| through nginx: title and menu on the WebSocket | %d bytes in %d frames |"
              % title[-1][:2])
    finally:
        browser.stop_chromium(driver)
        nginx.stop()
        engine.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
