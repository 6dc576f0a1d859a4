#!/usr/bin/python3
"""The door under a real BBS host, as its sysop sets it up: ENiGMA½ (a copy of shared/bbs),
its door entry as the README gives it, a new user signed up over ENiGMA's telnet with Debian's
telnet in an 80 x 25 terminal, and every screen of a member application compared cell by cell
with the same keys typed into the program run directly.

enigma_test.py PROGRAM DOOR_SCRIPT BBS_SOURCE WORK_DIRECTORY (BBS_SOURCE: shared/bbs, which
holds enigma-bbs and the node-buffers it takes)

Run in a mount namespace of its own whose /dev/log is the test's (see enigma.sh). Status 77
with one line where the host cannot be installed (no npm registry)."""

import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import time

import pyte

PROGRAM, DOOR, ENIGMA_SOURCE, WORK = sys.argv[1:5]
BBS = os.path.join(WORK, "bbs", "enigma-bbs")
INBOX = os.path.join(WORK, "inbox")
failures = []
passed = []


def check(ok, what):
    print(("PASS: " if ok else "FAIL: ") + what, flush=True)
    (passed if ok else failures).append(what)
    return ok


class Terminal(pyte.Screen):
    """An 80 x 25 CP437 terminal (as a BBS caller's is) on a pseudo-terminal, answering a
    cursor position request as a real one does."""

    def __init__(self, argv, env, cwd=None):
        super().__init__(80, 25)
        # A BBS sends sequences with more parameters than pyte's handlers take: the extra ones
        # are dropped, as a terminal ignores them.
        for name in set(pyte.Stream.csi.values()):
            method = getattr(self, name, None)
            if method is not None:
                setattr(self, name, self._lenient(method))
        self.stream = pyte.Stream(self)
        self.raw = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if cwd:
                os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        import fcntl
        import struct
        import termios
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    @staticmethod
    def _lenient(method):
        def call(*args, **kwargs):
            for n in range(len(args), -1, -1):
                try:
                    return method(*args[:n], **kwargs)
                except TypeError:
                    if n == 0:
                        return None
        return call

    def write_process_input(self, data):
        os.write(self.fd, data.encode("cp437"))

    def send(self, text):
        os.write(self.fd, text.encode("cp437") if isinstance(text, str) else text)

    def read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return None
        if not data:
            return None
        self.raw += data
        self.stream.feed(data.decode("cp437"))
        return True

    def wait(self, done, timeout=20.0):
        end = time.monotonic() + timeout
        while not done(self):
            left = end - time.monotonic()
            if left <= 0 or self.read_some(min(left, 0.2)) is None:
                return done(self)
        return True

    def settle(self, quiet=0.5, timeout=10.0):
        """Reads until nothing more comes for `quiet` seconds: the program waits for a key."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            got = self.read_some(quiet)
            if not got:
                return

    def text(self, row):
        return "".join(self.buffer[row - 1][c].data for c in range(80))

    def shows(self, words):
        """The words anywhere on the screen, a row's end wrapping into the next."""
        return words in "".join(self.text(r) for r in range(1, 26))

    def dump(self):
        return "\n".join("  |" + self.text(r) for r in range(1, 26))

    def cells(self):
        """Every cell as a caller sees it: a blank shows only its background."""
        def seen(cell):
            if cell.data == " ":
                return (" ", cell.bg, cell.reverse)
            return (cell.data, cell.fg, cell.bold, cell.bg, cell.reverse)
        return [[seen(self.buffer[r][c]) for c in range(80)] for r in range(25)]

    def close(self):
        try:
            os.close(self.fd)
        except OSError:
            pass
        try:
            os.kill(self.pid, signal.SIGKILL)
        except OSError:
            pass
        try:
            os.waitpid(self.pid, 0)
        except OSError:
            pass


def differences(a, b):
    wrong = [(c + 1, r + 1, a[r][c], b[r][c]) for r in range(25) for c in range(80)
             if a[r][c] != b[r][c]]
    return len(wrong), wrong[:5]



def read_menu_geometry(fixtures):
    """The title and menu screen's places, as the program has them (menu.geometry)."""
    with open(os.path.join(fixtures, "menu.geometry")) as f:
        return {key: int(value) for key, value in
                (line.split() for line in f if line.strip() and not line.startswith("#"))}


MENU = read_menu_geometry(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                        "fixtures"))


def menu_ready(t):
    return ("Quit Program" in t.text(MENU["quit_row"]) and "\u2514" in t.text(MENU["bottom_row"])
            and t.buffer[MENU["first_row"] - 1][MENU["marker_column"] - 1].data == "\u2219")


def form_ready(t):
    return "MEMBER APP" in t.text(1) and t.cursor.y == 1


ANSWERS = ["Nova.K"] + ["a%d" % k for k in range(2, 24)]


def walk(t, record):
    """The same keys, under the host or run directly: the title, the empty member form, the
    form filled, the note; each screen recorded once the program waits."""
    ok = t.wait(menu_ready, 30)
    t.settle()
    record["title"] = t.cells()
    if not ok:
        return False
    t.send("2\r")
    if not t.wait(form_ready):
        return False
    t.settle()
    record["empty form"] = t.cells()
    t.send("".join(a + "\r" for a in ANSWERS[:-1]))
    t.settle(1.0)
    t.send(ANSWERS[-1] + "\r")
    if not t.wait(lambda s: "Press" in "".join(s.text(r) for r in range(1, 26))):
        return False
    t.settle()
    record["filled form"] = t.cells()
    t.send("\r")
    if not t.wait(lambda s: "ZIP" in "".join(s.text(r) for r in range(1, 26)).upper()):
        return False
    t.settle()
    record["note"] = t.cells()
    t.send("\r")
    return t.wait(menu_ready, 30)


def quit_keys():
    return "2" * (MENU["quit_row"] - MENU["first_row"]) + "\r"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def install():
    """The host copied and installed as shared/bbs says; node_modules kept between runs."""
    shutil.copytree(ENIGMA_SOURCE, os.path.join(WORK, "bbs"), symlinks=True)
    subprocess.run(["chmod", "-R", "u+w", os.path.join(WORK, "bbs")], check=True)
    cache = os.path.join(os.path.dirname(WORK.rstrip("/")), "enigma-node-modules")
    lock = open(os.path.join(BBS, "package-lock.json"), "rb").read()
    stamp = os.path.join(cache, ".lock")
    if not (os.path.isdir(cache) and open(stamp, "rb").read() == lock
            if os.path.exists(stamp) else False):
        env = dict(os.environ, npm_config_nodedir="/usr")
        steps = [["npm", "install", "--omit=dev", "--ignore-scripts", "--no-audit", "--no-fund"],
                 ["npm", "rebuild"]]
        for step in steps:
            done = subprocess.run(step, cwd=BBS, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
            if done.returncode != 0:
                tail = done.stdout.decode(errors="replace").strip().splitlines()[-3:]
                print("skipped: ENiGMA½ cannot be installed here (%s): %s"
                      % (" ".join(step[:2]), " / ".join(tail)))
                sys.exit(77)
        shutil.rmtree(cache, ignore_errors=True)
        shutil.copytree(os.path.join(BBS, "node_modules"), cache, symlinks=True)
        open(stamp, "wb").write(lock)
    else:
        shutil.copytree(cache, os.path.join(BBS, "node_modules"), symlinks=True)


def configure(port):
    """`oputil.js config new` answered as a sysop would (its defaults), then the telnet server
    on the loopback address and the door entry the README gives."""
    env = dict(os.environ, TERM="xterm")
    t = Terminal(["node", "oputil.js", "config", "new"], env, cwd=BBS)
    answers = [("Create a new configuration", "y\r")] + [(q, "\r") for q in (
        "Configuration path", "BBS name", "First message conference", "Conference description",
        "First area in message conference", "Area description", "Logging level")]
    for question, answer in answers:
        t.wait(lambda s: question in "".join(s.text(r) for r in range(1, 26)), 30)
        t.send(answer)
    t.wait(lambda s: "Configuration generated" in "".join(s.text(r) for r in range(1, 26)), 30)
    t.close()
    config = os.path.join(BBS, "config", "config.hjson")
    text = open(config).read()
    text = re.sub(r"(telnet: \{\n\s*(?://.*\n\s*)*)port: 8888",
                  r"\1port: %d\n            address: 127.0.0.1" % port, text, count=1)
    open(config, "w").write(text)
    doors = [f for f in os.listdir(os.path.join(BBS, "config", "menus")) if f.endswith("-doors.hjson")][0]
    path = os.path.join(BBS, "config", "menus", doors)
    text = open(path).read()
    # The README's entry, with this test's paths for zoq-door and the inbox.
    text = text.replace('''                {
                    value: { command: "ABRACADABRA" }''', '''                {
                    value: { command: "ZOQ" }
                    action: @menu:doorZoq
                }
                {
                    value: { command: "ZOQIDLE" }
                    action: @menu:doorZoqIdle
                }
                {
                    value: { command: "ABRACADABRA" }''', 1)
    text = text.replace('''        doorAbracadabraExample: {''', '''        doorZoq: {
            desc: Applying to ZoQ
            module: abracadabra
            config: {
                name: ZoQ
                dropFileType: DOOR32
                cmd: %s
                args: [ "{dropFileDir}", "--dropfile", "{dropFilePath}", "--inbox", "%s" ]
                io: stdio
            }
        }

        doorZoqIdle: {
            desc: Applying to ZoQ
            module: abracadabra
            config: {
                name: ZoQIdle
                dropFileType: DOOR32
                cmd: %s
                args: [ "{dropFileDir}", "--dropfile", "{dropFilePath}", "--inbox", "%s", "--idle", "0.05" ]
                io: stdio
            }
        }

        doorAbracadabraExample: {''' % (DOOR, INBOX, DOOR, INBOX), 1)
    open(path, "w").write(text)


def start_bbs(port):
    log = open(os.path.join(WORK, "enigma.out"), "wb")
    bbs = subprocess.Popen(["node", "main.js"], cwd=BBS, stdout=log, stderr=subprocess.STDOUT,
                           env=dict(os.environ, LANG="C", LC_ALL="C"), start_new_session=True)
    end = time.monotonic() + 60
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 1).close()
            return bbs
        except OSError:
            if bbs.poll() is not None:
                break
            time.sleep(0.2)
    print(open(os.path.join(WORK, "enigma.out"), errors="replace").read()[-2000:])
    raise SystemExit("FAIL: ENiGMA½ did not listen on 127.0.0.1:%d" % port)


def caller(port):
    return Terminal(["telnet", "127.0.0.1", str(port)], dict(os.environ, TERM="ansi"))


def sign_up(t, name):
    """ENiGMA's new-user application, as a caller fills it in."""
    every = lambda s: "".join(s.text(r) for r in range(1, 26))
    if not t.wait(lambda s: "apply" in every(s), 60):
        return False
    t.send("\x1b[B\r")  # the second row: apply
    t.wait(lambda s: "smash your keyboard" in every(s))
    t.send("\r")
    if not t.wait(lambda s: "NEW USER APPLICATION" in every(s)):
        return False
    t.settle()
    for field in (name, name, "19800101", "M", "Hollow", "none", name.replace(" ", ".") + "@example.org",
                  "none", "secret99", "secret99"):
        t.send(field + "\t")
        t.settle(0.3)
    t.send("\r")
    # Each screen after it (every user but the first leaves feedback to the sysop first; last
    # callers, who's online, oneliners, stats) until the main menu.
    wrote = False
    for _ in range(16):
        if t.wait(lambda s: "Main Menu" in every(s), 3):
            break
        if not wrote and t.shows("ESC : menu"):
            t.send("Hello from %s.\x1b" % name)  # the feedback's body, then the editor's menu
            t.wait(lambda s: s.shows("save"))
            wrote = True
        t.send("\r")
    if not t.wait(lambda s: "Main Menu" in every(s), 10):
        return False
    t.settle()
    return True


def open_door(t):
    """From the main menu or the doors menu."""
    if not t.shows("Doors Menu"):
        t.send("d\r")
        if not t.wait(lambda s: s.shows("Doors Menu")):
            return False
        t.settle()
    t.send("ZOQ\r")
    return True


def at_doors_menu(t):
    """The BBS's doors menu redrawn, nothing of the door's screen left."""
    return t.wait(lambda s: s.shows("Doors Menu") and not s.shows("Quit Program"), 20)


def door_run_seconds(node):
    """How long the last door on `node` ran, by ENiGMA's own log: from its start to its exit."""
    import datetime
    started, ran = None, None
    with open(os.path.join(BBS, "logs", "enigma-bbs.log"), errors="replace") as log:
        for line in log:
            if '"nodeId":%d,' % node not in line:
                continue
            stamp = re.search(r'"time":"([^"]+)Z"', line)
            when = datetime.datetime.fromisoformat(stamp.group(1)) if stamp else None
            if '"msg":"Executing external door' in line:
                started, ran = when, None
            elif '"msg":"Door exited"' in line and started and when:
                ran = (when - started).total_seconds()
    return ran


BBS_PID = []  # the BBS's process, whose doors are looked for


def door_processes():
    """The programs this BBS started (other tests may run programs of their own meanwhile)."""
    parents, names = {}, {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                stat = open("/proc/%s/stat" % pid).read()
                names[int(pid)] = stat[stat.index("(") + 1:stat.rindex(")")]
                parents[int(pid)] = int(stat[stat.rindex(")") + 2:].split()[1])
            except (OSError, ValueError):
                pass
    found = []
    for pid, name in names.items():
        ancestor = parents.get(pid)
        while ancestor and ancestor not in BBS_PID:
            ancestor = parents.get(ancestor)
        if name == "zoq-appgen" and ancestor:
            found.append(pid)
    return found


def main():
    # Stopped from outside (a time-out), the BBS and its doors are stopped too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: stopped from outside"))
    os.makedirs(INBOX, exist_ok=True)
    install()
    port = free_port()
    configure(port)
    bbs = start_bbs(port)
    BBS_PID.append(bbs.pid)
    try:
        run(port)
    finally:
        os.killpg(bbs.pid, signal.SIGTERM)
        bbs.wait()
    print("%d passed, %d failed" % (len(passed), len(failures)))
    sys.exit(1 if failures else 0)


def run(port):
    # The program run directly, on the same terminal and with the same keys.
    direct_dir = os.path.join(WORK, "direct")
    os.makedirs(direct_dir)
    direct = Terminal([PROGRAM], dict(os.environ, LC_ALL="C", TERM="ansi"), cwd=direct_dir)
    expected = {}
    walk(direct, expected)
    direct.send(quit_keys())
    direct.close()

    first = caller(port)
    check(sign_up(first, "Nova Kane"), "a new user signs up over ENiGMA's telnet")
    check(open_door(first), "the doors menu takes ZOQ")
    seen = {}
    check(walk(first, seen), "the whole member application, title to title")
    for screen in ("title", "empty form", "filled form", "note"):
        if screen in seen and screen in expected:
            count, some = differences(seen[screen], expected[screen])
            check(count == 0, "the %s under ENiGMA as run directly (%d cells differ%s)"
                  % (screen, count, ": " + repr(some) if count else ""))
        else:
            check(False, "the %s was shown" % screen)
    node_file = os.path.join(BBS, "drop", "node1", "ZOQ-MEM.APP")
    direct_file = os.path.join(direct_dir, "ZOQ-MEM.APP")
    check(os.path.exists(node_file) and open(node_file, "rb").read() == open(direct_file, "rb").read(),
          "ZOQ-MEM.APP in the node's directory, byte for byte as run directly")
    kept = os.path.join(INBOX, "Nova_Kane_MEM.APP")
    check(os.path.exists(kept) and open(kept, "rb").read() == open(direct_file, "rb").read(),
          "the inbox keeps it as Nova_Kane_MEM.APP, named from the BBS's user name: %s"
          % sorted(os.listdir(INBOX)))
    first.send(quit_keys())
    check(at_doors_menu(first), "Quit gives the caller back to ENiGMA's doors menu")
    first.settle()

    # Ctrl-C in the door: back at the BBS.
    open_door(first)
    check(first.wait(menu_ready, 30), "the door opens again from the doors menu")
    first.send("\x03")
    check(at_doors_menu(first), "Ctrl-C gives the caller back to ENiGMA's doors menu")
    first.settle()

    # The door's last words stay on the screen, though the BBS redraws at once: a refusal the
    # sysop would see (no inbox, status 66) is on the caller's screen, and the door ran on for
    # two seconds after it, as ENiGMA's own log tells (its door started, its door exited).
    os.rename(INBOX, INBOX + ".away")
    open_door(first)
    refused = first.wait(lambda s: s.shows("cannot write in the inbox"), 20)
    check(refused, "a refusal's line is on the caller's screen" + ("" if refused else ":\n" + first.dump()))
    check(at_doors_menu(first), "after the refusal the caller is back at the doors menu")
    end = time.monotonic() + 10  # the log is written a moment after the door's end
    while door_run_seconds(1) is None and time.monotonic() < end:
        time.sleep(0.1)
    ran = door_run_seconds(1)
    check(ran is not None and ran >= 1.9, "the refused door stayed %s s before the BBS took over" % ran)
    os.rename(INBOX + ".away", INBOX)
    first.settle()

    # The idle limit, as the README offers it beside ENiGMA's own idle logout: its goodbye is
    # on the screen while the door still waits, and the caller is back at the doors menu.
    first.send("ZOQIDLE\r")
    check(first.wait(menu_ready, 30), "the door with --idle opens")
    said = first.wait(lambda s: s.shows("No key for 0.05 minutes: goodbye."), 20)
    check(said, "the idle goodbye is on the caller's screen")
    first.send("\r")  # read: a key gives the line back
    check(at_doors_menu(first), "after the idle goodbye and a key the caller is back at the doors menu")
    first.settle()

    # A second caller on another node while the first one is in the door, in a form.
    open_door(first)
    check(first.wait(menu_ready, 30), "the first caller in the door again")
    first.send("2\rhalf an answ")
    first.wait(lambda s: s.shows("half an answ"))
    second = caller(port)
    check(sign_up(second, "Zap Hod"), "a second caller signs up (feedback to the sysop and all)")
    open_door(second)
    check(second.wait(menu_ready, 30), "two callers in the door at once")
    second.send("2\r")
    second.wait(form_ready)
    second.send("".join(a + "\r" for a in ANSWERS))
    second.wait(lambda s: s.shows("Press"))
    check(os.path.exists(os.path.join(BBS, "drop", "node2", "ZOQ-MEM.APP")),
          "the second caller's file in the second node's directory")
    check(os.path.exists(os.path.join(INBOX, "Zap_Hod_MEM.APP")),
          "the second caller's application kept as Zap_Hod_MEM.APP: %s" % sorted(os.listdir(INBOX)))
    second.send("\r\r" + quit_keys())
    check(at_doors_menu(second), "the second caller quits to the doors menu")

    # The first caller, still in his form, hangs up: his door is gone. (Before the second
    # caller leaves: ENiGMA listens for the end of a door's caller once, and the first end of
    # any caller uses that up, so a door whose caller goes after another has gone would stay
    # until its idle limit.)
    check(len(door_processes()) == 1, "the first caller's door still runs: %s" % door_processes())
    first.close()
    end = time.monotonic() + 15
    while door_processes() and time.monotonic() < end:
        time.sleep(0.1)
    check(not door_processes(), "a caller's hang-up mid-form ends his door")
    second.close()
    log = open(os.path.join(WORK, "syslog"), errors="replace").read()
    check("handle -1 is not open: the door runs on its terminal" in log,
          "the log says once that ENiGMA's door32.sys names no line and the terminal is taken")


if __name__ == "__main__":
    main()
