"""The service's page's calls while a frame of another site floods the call scheme, on the real
program: the frame (on 127.0.0.2, another site) sends calls at once, each with a header of the
given size, while the service's page calls app_info one call after another; prints how long each
of the page's calls took, what the frame's calls were answered, and the program's peak memory.

Run inside the test desktop, from the top of the tree after scripts/build:
  scripts/with-netns scripts/with-desktop /usr/bin/python3 bench/shell/call_flood_window_bench.py [calls] [MiB]
(QUORL_BIN picks another binary.)"""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "system"))

from quorl_driver import Folders, Quorl  # noqa: E402
from tls_peers import Pki, TlsPageServer, TrustedCa  # noqa: E402

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service"""

# Sends its calls all at once when told to, and reports their answers to its parent.
FLOODING_PAGE = """<!doctype html><meta charset="utf-8"><body>flood<script>
const args = 'A'.repeat(%d);
function huge(id) {
  return new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', 'quorl-ipc://localhost/call?doc=f&name=app_info&id=' + id + '&kind=json&size=2&part=0&parts=1');
    xhr.setRequestHeader('X-Quorl-Args', args);
    xhr.onloadend = () => resolve(xhr.status === 200 ? xhr.responseText.slice(1) : 'status ' + xhr.status);
    xhr.send();
  });
}
addEventListener('message', async (e) => {
  if (e.data !== 'go') return;
  const ids = [];
  for (let i = 1; i <= %d; ++i) ids.push(i);
  parent.postMessage({answers: await Promise.all(ids.map(huge))}, '*');
});
parent.postMessage('ready', '*');
</script>"""

MEASURE = """
    const frame = document.createElement('iframe');
    const ready = new Promise((resolve) => addEventListener('message', (e) => { if (e.data === 'ready') resolve(); }));
    frame.src = %r;
    document.body.appendChild(frame);
    await ready;
    let flood = null;
    addEventListener('message', (e) => { if (e.data.answers) flood = e.data.answers; });
    const times = [];
    const start = performance.now();
    frame.contentWindow.postMessage('go', '*');
    while (!flood || times.length < 3) {
      const begun = performance.now();
      await quorl.invoke('app_info');
      times.push(Math.round(performance.now() - begun));
    }
    return {times, flood, total: Math.round(performance.now() - start)};"""


def peak_memory_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    return -1


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 4
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    folders, pki, ca = Folders(), Pki(), TrustedCa()
    service = TlsPageServer(pki, "genuine", pages={"/": SERVICE_PAGE})
    foreign = TlsPageServer(ca, "127.0.0.2", pages={"/flood.html": FLOODING_PAGE % (mib << 20, calls)},
                            host="127.0.0.2")
    q = Quorl(folders, endpoints="local=%s#pin" % service.origin, env={"QUORL_DESKTOP_TEST_PINS": pki.pin})
    try:
        q.wait_for("return location.origin === %r && document.title === 'service'" % service.origin, timeout=40)
        before = peak_memory_mib(q.pid)
        got = q.eval(MEASURE % foreign.url("/flood.html"), timeout=600)
        times = got["times"]
        print("%d calls of %d MiB from another site, answered in %d ms: %s" % (
            calls, mib, got["total"], sorted(set(got["flood"]))))
        print("the service's page's app_info meanwhile: %d calls, median %d ms, slowest %d ms (%s)" % (
            len(times), statistics.median(times), max(times), times))
        print("the program's peak memory: %d MiB before, %d MiB after" % (before, peak_memory_mib(q.pid)))
    finally:
        q.stop()
        for s in (service, foreign):
            s.close()
        ca.remove()
        pki.remove()
        folders.remove()


if __name__ == "__main__":
    main()
