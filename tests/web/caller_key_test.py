#!/usr/bin/python3
"""The site's limits count a caller as nginx's map makes him: an IPv4 address as it is, an
IPv6 address by its /64. Debian's nginx itself reads the site's map: a server of the test's
own takes each address from a header (nginx's realip module, so that $remote_addr is nginx's
own text for it) and answers with the key the limits would count. Every pattern of zero and
non-zero groups is asked, since nginx's text of an address shortens zeros by the whole
address, not by its first half."""

import http.client
import ipaddress
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402


def site_map():
    with open(browser.SITE) as f:
        found = re.search(r"(?ms)^map \$remote_addr \$zoq_appgen_caller \{.*?^\}", f.read())
    assert found, "no map of the caller's key in the site"
    return found.group(0)


def main():
    random.seed(64)
    work = tempfile.mkdtemp(prefix="zoq-caller-key-")
    port = 8064
    with open(os.path.join(work, "nginx.conf"), "w") as f:
        f.write("""daemon off;
pid %(work)s/nginx.pid;
error_log %(work)s/error.log;
events {}
http {
    access_log off;
    client_body_temp_path %(work)s/body;
    proxy_temp_path %(work)s/proxy;
    fastcgi_temp_path %(work)s/fastcgi;
    uwsgi_temp_path %(work)s/uwsgi;
    scgi_temp_path %(work)s/scgi;
%(map)s
    server {
        listen 127.0.0.1:%(port)d;
        set_real_ip_from 127.0.0.1;
        real_ip_header X-Real-IP;
        location / { return 200 "$remote_addr $zoq_appgen_caller"; }
    }
}
""" % {"work": work, "port": port, "map": site_map()})
    process = subprocess.Popen(["/usr/sbin/nginx", "-e", os.path.join(work, "error.log"),
                                "-c", os.path.join(work, "nginx.conf")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)

    def log():
        with open(os.path.join(work, "error.log"), errors="replace") as f:
            return f.read()
    try:
        browser.wait_for_port(port, process, "nginx", log)
        cases = [("198.51.100.7", "198.51.100.7"), ("::", "0:0:0:0"), ("::1", "0:0:0:0"),
                 ("::ffff:198.51.100.7", "0:0:0:0")]
        # Each of the 256 ways the eight groups may be zero or not, twice, with small and
        # four-digit groups.
        for pattern in range(256):
            for wide in (False, True):
                groups = [0 if pattern >> (7 - i) & 1 == 0 else
                          random.randint(0x1000 if wide else 1, 0xffff if wide else 0xff)
                          for i in range(8)]
                address = ipaddress.IPv6Address(sum(g << (16 * (7 - i))
                                                    for i, g in enumerate(groups)))
                cases.append((str(address), "%x:%x:%x:%x" % tuple(groups[:4])))
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        wrong = []
        for address, key in cases:
            connection.request("GET", "/", headers={"X-Real-IP": address})
            answer = connection.getresponse().read().decode()
            if answer.split(" ")[-1] != key:
                wrong.append("%s (nginx: %s): %s, not %s"
                             % (address, answer.split(" ")[0], answer.split(" ")[-1], key))
        for line in wrong:
            print("FAIL", line)
        print("%d addresses, %d keyed wrong" % (len(cases), len(wrong)))
        return 1 if wrong else 0
    finally:
        browser.stop_process(process)


if __name__ == "__main__":
    sys.exit(main())
