"""Runs the start-up bench with a live service endpoint whose page frames a page of another site,
so that the program's memory is measured with a foreign frame in its window.

The service is a pinned HTTPS server on 127.0.0.1; the framed page comes from 127.0.0.2 with a
certificate of a private CA that the engine trusts through $HOME's NSS store (the test desktop's
home). Both pages have the start page's background, so the bench sees the first paint whichever
page shows.

Run inside the test desktop:
  scripts/with-netns scripts/with-desktop python3 bench/shell/framed_service.py build/bench/shell/shell_start_bench [runs]
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "system"))

from tls_peers import Pki, TlsPageServer, TrustedCa  # noqa: E402

BACKGROUND = "margin:0;height:100vh;background:#0e0f14"
SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body style="%s">
<iframe src="%s" style="border:0;width:480px;height:270px"></iframe>"""
FRAMED_PAGE = """<!doctype html><meta charset="utf-8"><body style="%s">another site""" % BACKGROUND


def main():
    bench, runs = sys.argv[1], sys.argv[2:]
    pki, ca = Pki(), TrustedCa()
    foreign = TlsPageServer(ca, "127.0.0.2", host="127.0.0.2", pages={"/frame.html": FRAMED_PAGE})
    service = TlsPageServer(pki, "genuine",
                            pages={"/": SERVICE_PAGE % (BACKGROUND, foreign.url("/frame.html"))})
    env = dict(os.environ, QUORL_DESKTOP_TEST_ENDPOINTS="bench=%s#pin" % service.origin,
               QUORL_DESKTOP_TEST_PINS=pki.pin)
    try:
        code = subprocess.run([bench, *runs], env=env).returncode
        print("service page served %d times, framed page %d times" % (
            service.requests.count("/"), foreign.requests.count("/frame.html")))
        return code
    finally:
        service.close()
        foreign.close()
        ca.remove()
        pki.remove()


if __name__ == "__main__":
    sys.exit(main())
