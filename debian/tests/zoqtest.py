"""What the checks of the installed package share: callers on the telnet port (Debian's telnet
client in a pseudo-terminal, or a bare TCP connection from a loopback address of the check's
choice), the program's journal lines, the units' states. Every wait is for an event, with a
deadline that only a fault reaches."""

import fcntl
import glob
import inspect
import json
import os
import re
import pty
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
INBOX = "/var/lib/zoq-appgen/inbox"
CLEAR = b"\x1b[2J"  # the title's first erase: the caller has his title

def read_menu_geometry(fixtures):
    """The title and menu screen's places, as the program has them (menu.geometry)."""
    with open(os.path.join(fixtures, "menu.geometry")) as f:
        return {key: int(value) for key, value in
                (line.split() for line in f if line.strip() and not line.startswith("#"))}


MENU = read_menu_geometry(os.path.join(SOURCE, "tests", "fixtures"))
# From the menu's first row down to Quit Program, and Enter.
QUIT_KEYS = b"2" * (MENU["quit_row"] - MENU["first_row"]) + b"\r"
# The member application of the fixtures: Down and Enter at the menu, the answers a1 to a23,
# Enter at both prompts, then down to Quit Program and Enter.
MEMBER_KEYS = b"2\r" + b"".join(b"a%d\r" % i for i in range(1, 24)) + b"\r\r" + QUIT_KEYS


def fixture(name):
    with open(os.path.join(SOURCE, "tests", "fixtures", name), "rb") as f:
        return f.read()


def run(*command, check=True, timeout=60):
    """A command's standard output; its output and status in the error if it fails."""
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    if check and done.returncode != 0:
        raise AssertionError("%s: status %d\n%s%s" % (" ".join(command), done.returncode,
                                                     done.stdout, done.stderr))
    return done.stdout


def readme_block(first):
    """The README's block of commands that opens with the line `first`, each line as a sysop
    types it (a trailing comment off)."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        text = f.read()
    block = re.search(r"\n    (" + re.escape(first) + r".*\n(?:    .*\n)*)", text)
    check(block, "the README has no block opening with %r" % first)
    return [re.sub(r"\s+#\s.*$", "", line.strip()) for line in block.group(1).splitlines()]


def shell(script, timeout=120):
    """A few lines of the README's, run as written."""
    return run("sh", "-ec", script, timeout=timeout)


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("waited %g s for %s" % (timeout, what))
        time.sleep(0.05)


def check(condition, message):
    """One line for each check: PASS, where it is and what it tested, or FAIL and what it saw."""
    caller = inspect.getframeinfo(sys._getframe(1), context=1)
    where = "%s:%d" % (os.path.basename(caller.filename), caller.lineno)
    if not condition:
        print("FAIL %s: %s" % (where, message), flush=True)
        raise AssertionError(message)
    tested = (caller.code_context or [""])[0].strip()
    tested = tested[len("check("):] if tested.startswith("check(") else tested
    print("PASS %s: %s" % (where, tested[:110]), flush=True)


class Journal:
    """The program's lines (ident zoq-appgen) from the moment this was made."""

    def __init__(self):
        self.cursor = run("journalctl", "-n", "0", "--show-cursor", "--no-pager",
                          check=False).strip().rpartition("-- cursor: ")[2]

    def lines(self, identifier="zoq-appgen"):
        # Every entry after the cursor, filtered here: journalctl finds nothing after a cursor
        # whose own entry does not match the filter it is given.
        out = run("journalctl", "--no-pager", "-o", "json", "--after-cursor", self.cursor,
                  check=False)
        entries = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
        return [e.get("MESSAGE", "") for e in entries
                if e.get("SYSLOG_IDENTIFIER") == identifier and isinstance(e.get("MESSAGE"), str)]

    def wait_for_line(self, text, timeout=60):
        return wait_for(lambda: [l for l in self.lines() if text in l], timeout,
                        "a journal line with %r (have %r)" % (text, self.lines()))


class Telnet:
    """Debian's telnet client in an 80 x 25 pseudo-terminal, as a caller runs it."""

    def __init__(self, host="127.0.0.1", port=2323, source=None):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        command = ["telnet"] + (["-b", source] if source else []) + [host, str(port)]
        self.process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True, close_fds=True)
        os.close(slave)
        self.master = master
        self.output = b""

    def read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:  # the client has gone: its side of the terminal is closed
                data = b""
            self.output += data
            return data
        return None

    def expect(self, marker, timeout=60):
        deadline = time.monotonic() + timeout
        while marker not in self.output:
            left = deadline - time.monotonic()
            if left <= 0 or self.read(left) == b"":
                raise AssertionError("no %r from the telnet caller; it saw %r" %
                                     (marker, self.output[-400:]))

    def send(self, data):
        os.write(self.master, data)

    def finish(self, timeout=60):
        """Reads until the client ends; its status."""
        deadline = time.monotonic() + timeout
        while self.process.poll() is None and time.monotonic() < deadline:
            if self.read(0.2) == b"":
                break
        # What the client wrote just before it ended ("Connection closed by foreign host.")
        # is still in the terminal: taken, rather than lost to the moment it ended.
        while self.read(0.2):
            pass
        try:
            return self.process.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("the telnet client did not end; it saw %r" % self.output[-400:])
        finally:
            os.close(self.master)


def apply_as_member(**where):
    """A whole member application over telnet; the bytes the caller received."""
    caller = Telnet(**where)
    caller.expect(CLEAR)
    caller.send(MEMBER_KEYS)
    status = caller.finish()
    check(b"Connection closed by foreign host" in caller.output,
          "the session did not end by the program: %r" % caller.output[-300:])
    return caller.output, status


def connect(source, port=2323, timeout=60, server="127.0.0.1"):
    s = socket.socket(socket.AF_INET6 if ":" in source else socket.AF_INET)
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect((server, port))
    return s


def served(source, port=2323, timeout=60, server="127.0.0.1"):
    """Whether a connection from `source` is served: the program's first bytes (its telnet
    offers) arrive, rather than the connection's end or a refusal. On a loaded machine a
    program may take seconds to start: the deadline is one only a fault reaches."""
    try:
        with connect(source, port, timeout, server) as s:
            return bool(s.recv(64))
    except OSError:  # refused, reset, timed out or dropped by a ban
        return False


def refused(source, port=2323, server="127.0.0.1"):
    """Whether a connection from `source` is refused (or reset, or closed with nothing sent),
    as a ban or a closed port does at once. One that is neither served nor refused within a
    minute is a fault: it is never taken for a refusal."""
    try:
        with connect(source, port, 60, server) as s:
            return not s.recv(64)
    except (ConnectionRefusedError, ConnectionResetError):
        return True
    except socket.timeout:
        raise AssertionError("a connection from %s to %s:%d was neither served nor refused "
                             "in 60 s" % (source, server, port))


def read_to_end(s, timeout):
    """What a connection received until the program closed it."""
    s.settimeout(timeout)
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            return data
        data += chunk


def program_pss():
    """The proportional share of memory (KiB) of each running zoq-appgen."""
    shares = []
    for status in glob.glob("/proc/[0-9]*/smaps_rollup"):
        try:
            with open(os.path.join(os.path.dirname(status), "comm")) as f:
                if f.read().strip() != "zoq-appgen":
                    continue
            with open(status) as f:
                shares += [int(l.split()[1]) for l in f if l.startswith("Pss:")]
        except OSError:  # gone meanwhile
            pass
    return shares


def inbox_files():
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(INBOX, "*")))


def unit_states(pattern="zoq-appgen*"):
    """Every loaded unit of the pattern and its state, failed ones included."""
    out = run("systemctl", "list-units", "--all", "--plain", "--no-legend", "--no-pager",
              pattern, check=False)
    return [line.split()[:4] for line in out.splitlines() if line.strip()]


def failed_units():
    out = run("systemctl", "list-units", "--state=failed", "--all", "--plain", "--no-legend",
              "--no-pager", check=False)
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def system_state():
    return run("systemctl", "is-system-running", check=False).strip()


def no_instances_left(timeout=60):
    """Waits until no telnet instance is loaded (each caller's ended and was collected)."""
    wait_for(lambda: not unit_states("zoq-appgen@*"), timeout,
             "the instances to go: %r" % unit_states("zoq-appgen@*"))


def main(checks):
    """Runs each check in order, a line for each; status 1 if any failed."""
    failed = 0
    for name, function in checks:
        started = time.monotonic()
        try:
            function()
            print("PASS %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
        except Exception as error:  # noqa: BLE001 - every failure is reported the same way
            failed += 1
            print("FAIL %s (%.1f s): %s" % (name, time.monotonic() - started, error), flush=True)
    sys.exit(1 if failed else 0)


signal.signal(signal.SIGPIPE, signal.SIG_DFL)
