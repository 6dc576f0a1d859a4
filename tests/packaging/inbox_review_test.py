#!/usr/bin/python3
"""zoq-inbox review as a sysop meets it, in a pseudo-terminal of 100 columns, in UTF-8 and in
the C locale: the undecided applications oldest first, each shown with a rule as wide as the
terminal; accept with a note, a wrong answer asked again, reject; Ctrl-C at the third leaves
the two decisions whole and nothing half-written; a review killed (SIGKILL) at its prompt
keeps what it decided before; a pipe drives it as well. Usage: inbox_review_test.py TOOL
FIXTURES"""

import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

TOOL, FIXTURES = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    print(("PASS " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def make_inbox(work):
    inbox = os.path.join(work, "inbox")
    os.makedirs(inbox)
    for n, (fixture, name) in enumerate([("member_numbered.app", "DRX_MEM.APP"),
                                         ("artist_numbered.app", "Q-7_ANSI.APP"),
                                         ("courier_numbered.app", "Nova_COUR.APP")]):
        shutil.copy(os.path.join(FIXTURES, fixture), os.path.join(inbox, name))
        stamp = time.mktime((2026, 12, 20 + n, 12, 0, 0, 0, 0, -1))
        os.utime(os.path.join(inbox, name), (stamp, stamp))
    return inbox


class Review:
    """zoq-inbox review in a pseudo-terminal."""

    def __init__(self, inbox, locale):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(TOOL, [TOOL, "--inbox", inbox, "review"],
                      {"PATH": "/usr/bin:/bin", "LANG": locale, "LC_ALL": locale, "TZ": "UTC"})
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        self.out = b""

    def expect(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text.encode() not in self.out:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("waited for %r; got %r" % (text, self.out[-400:]))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError("ended before %r; got %r" % (text, self.out[-400:]))
                self.out += chunk
        at = self.out.index(text.encode()) + len(text)
        seen, self.out = self.out[:at], self.out[at:]
        return seen.decode("utf-8", "replace")

    def type(self, text):
        os.write(self.fd, text.encode())

    def status(self):
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return status


def listed(inbox):
    out = subprocess.run([TOOL, "--inbox", inbox], capture_output=True, text=True,
                         env={"TZ": "UTC", "LC_ALL": "C"}, check=True).stdout
    return {line.split()[-1]: line.split()[-3] for line in out.splitlines()[1:]}


def no_temporaries(inbox):
    return [n for n in os.listdir(os.path.join(inbox, ".decisions")) if n.endswith(".new")] == []


for locale in ("C.UTF-8", "C"):
    work = tempfile.mkdtemp(prefix="zoq-review-")
    try:
        inbox = make_inbox(work)
        review = Review(inbox, locale)
        first = review.expect("[a/r/s/q] ")
        check("-" * 100 + "\r\nDRX_MEM.APP: member from DRX, 2026-12-20 12:00 (1 of 3)" in first,
              "%s: the oldest first, under a rule of the terminal's width" % locale)
        check("HANDLE" in first.upper() and "DRX" in first, "%s: the application shown" % locale)
        review.type("maybe\r")
        review.expect("Type a, r, s or q.")
        review.expect("[a/r/s/q] ")
        review.type("a\r")
        review.expect("(Enter for none): ")
        review.type("Welcome, DRX \u2014 ask Nova for the rules.\r")
        review.expect("DRX_MEM.APP accepted by ")
        second = review.expect("[a/r/s/q] ")
        check("Q-7_ANSI.APP: artist from Q-7" in second, "%s: then the next" % locale)
        review.type("r\r")
        review.expect("(Enter for none): ")
        review.type("\r")
        review.expect("Q-7_ANSI.APP rejected by ")
        review.expect("[a/r/s/q] ")
        review.type("\x03")  # Ctrl-C at the third
        status = review.status()
        check(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGINT,
              "%s: Ctrl-C ends it (status %r)" % (locale, status))
        check(listed(inbox) == {"DRX_MEM.APP": "accepted", "Q-7_ANSI.APP": "rejected",
                                "Nova_COUR.APP": "new"},
              "%s: both decisions kept, the third still new: %r" % (locale, listed(inbox)))
        check(no_temporaries(inbox), "%s: nothing half-written" % locale)
        shown = subprocess.run([TOOL, "--inbox", inbox, "show", "DRX_MEM.APP"], capture_output=True,
                               env={"LC_ALL": locale, "TZ": "UTC"}).stdout
        note = ("Welcome, DRX \u2014 ask Nova for the rules." if locale == "C.UTF-8"
                else "Welcome, DRX ? ask Nova for the rules.")
        check(("note: " + note + "\n").encode() in shown and b"-- accepted by " in shown,
              "%s: show gives the decision and its note under the application" % locale)

        # Killed at the prompt after a decision: the decision is there, whole.
        review = Review(inbox, locale)
        review.expect("[a/r/s/q] ")
        review.type("s\r")  # nothing left but Nova's, skipped: the end
        review.expect("0 decided, 1 still new.")
        review.status()
        shutil.copy(os.path.join(FIXTURES, "member_numbered.app"), os.path.join(inbox, "Zap_MEM.APP"))
        review = Review(inbox, locale)
        review.expect("[a/r/s/q] ")
        review.type("r\r")
        review.expect("(Enter for none): ")
        review.type("Not this time.\r")
        review.expect("Nova_COUR.APP rejected by ")
        review.expect("[a/r/s/q] ")
        os.kill(review.pid, signal.SIGKILL)
        review.status()
        check(listed(inbox)["Nova_COUR.APP"] == "rejected" and no_temporaries(inbox),
              "%s: a decision outlives a kill -9 after it" % locale)

        # From a pipe, as a script drives it.
        piped = subprocess.run([TOOL, "--inbox", inbox, "review"], input=b"a\nWelcome.\n",
                               capture_output=True, env={"LC_ALL": locale, "TZ": "UTC"})
        check(piped.returncode == 0 and b"Zap_MEM.APP accepted by " in piped.stdout and
              b"1 decided, 0 still new." in piped.stdout,
              "%s: a pipe drives it: %r" % (locale, piped.stdout[-120:]))
    finally:
        shutil.rmtree(work)

sys.exit(1 if failures else 0)
