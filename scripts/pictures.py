#!/usr/bin/python3
"""Pictures of the program for the README, from its real output in a real renderer.

pictures.py PROGRAM PAGE_DIR OUT_DIR

The program runs behind nginx as the web units and the site run it (in a network namespace of
its own: run it in tests/web/in_own_network.sh); Debian's headless Chromium shows the page,
and each picture is a screenshot of the page's terminal: the title screen, a member form
filled in, and the note after it.
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

# A caller's answers to the member form, slot by slot in the order the form asks for them.
ANSWERS = ["Drax", "Dan", "303-555-0199", "19", "Denver", "CO", "Hollow Of Ember", "303",
           "The Matrix", "719", "Dreamland", "970", "weekly", "no", "20", "yes", "",
           "Umbra", "303", "Raven", "719", "Kaos", "970"]


def shoot(driver, path):
    driver.find_element(By.ID, "terminal").screenshot(path)
    print("wrote", path)


def main():
    program, page, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="zoq-pictures-")
    os.chmod(work, 0o755)
    engine = browser.Sockets(program, work)
    nginx = browser.Nginx(work, page)
    driver = browser.start_site_chromium()
    try:
        driver.get(browser.URL)
        if browser.wait_for(driver, browser.menu_finished()) is None:
            sys.exit("pictures.py: no finished menu in the page")
        shoot(driver, os.path.join(out, "title.png"))
        keys = driver.find_element(By.CSS_SELECTOR, ".xterm-helper-textarea")
        keys.send_keys(Keys.ARROW_DOWN)
        browser.wait_for(driver, browser.menu_finished(9))
        keys.send_keys(Keys.ENTER)
        browser.wait_for(driver, lambda s: s.cursor == (13, 2))
        for answer in ANSWERS:
            keys.send_keys(answer, Keys.ENTER)
        browser.wait_for(driver, lambda s: "Press Enter" in s.text(20))
        shoot(driver, os.path.join(out, "member-form.png"))
        keys.send_keys(Keys.ENTER)
        browser.wait_for(driver, lambda s: any("NOTE" in s.text(r) for r in range(15, 26)))
        shoot(driver, os.path.join(out, "note.png"))
    finally:
        browser.stop_chromium(driver)
        nginx.stop()
        engine.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
