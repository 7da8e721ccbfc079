"""What the window's relay costs a bulk transfer, on the real program: a fetch of 300 MiB and a
WebSocket's 100 MiB, each from the pinned endpoint (the relay ends the engine's TLS) and from
another site (127.0.0.2, tunnelled untouched), against the same servers with no relay (the same
endpoint without "#pin": then the program starts no relay and the engine trusts the servers
through a private CA in the test home's NSS store). For each it prints the throughput and the
program's CPU per MiB (utime + stime of the program and all its engine processes, from /proc)
with and without the relay and their ratios, and the WebSocket round trip's median.

Run inside the test desktop, from the top of the tree after scripts/build:
  scripts/with-netns scripts/with-desktop /usr/bin/python3 bench/shell/relay_throughput_bench.py \
      [--binary PATH] [--runs N] [--fetch-mib 300] [--ws-mib 100]
or, building the program first: cmake --build build --target relay_throughput_bench
Each run starts the program twice (without the relay, then with it); the figures are the medians
of the runs. The servers are Python on loopback; they write large prepared buffers and serve
about 0.9 GB/s to curl, well above what the engine takes in."""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "system"))

from bulk_servers import BulkServer  # noqa: E402
from quorl_driver import Folders, Quorl, descendants  # noqa: E402
from tls_peers import TrustedCa  # noqa: E402

MIB = 1 << 20
TICK = os.sysconf("SC_CLK_TCK")

FETCH = """
    const begun = performance.now();
    const answer = await fetch(%r, {cache: 'no-store'});
    const reader = answer.body.getReader();
    let bytes = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      bytes += value.byteLength;
    }
    return {bytes, ms: performance.now() - begun};"""

# Opens the socket, measures round trips of a short message, then takes the bulk messages.
WEBSOCKET = """
    const ws = new WebSocket(%r);
    ws.binaryType = 'arraybuffer';
    await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = () => reject('ws failed'); });
    let waiting = null;
    ws.onmessage = (e) => { const w = waiting; waiting = null; w(e.data); };
    const next = () => new Promise((resolve) => { waiting = resolve; });
    const trips = [];
    for (let i = 0; i < %d; ++i) {
      const begun = performance.now();
      const got = next();
      ws.send('ping ' + i);
      await got;
      trips.push(performance.now() - begun);
    }
    const total = %d;
    let bytes = 0;
    const done = new Promise((resolve) => {
      ws.onmessage = (e) => { bytes += e.data.byteLength; if (bytes >= total) resolve(); };
    });
    const begun = performance.now();
    ws.send('bulk ' + total + ' ' + %d);
    await done;
    const ms = performance.now() - begun;
    ws.close();
    return {bytes, ms, trips};"""


def cpu_ticks(root):
    """{pid: utime + stime} of the program and its engine processes, and the ticks and context
    switches of the program's task-runtime threads (where the relay runs)."""
    per_pid = {}
    for pid in descendants(root):
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            per_pid[pid] = int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    runtime, switches = 0, 0
    try:
        for tid in os.listdir("/proc/%d/task" % root):
            task = "/proc/%d/task/%s/" % (root, tid)
            with open(task + "comm") as f:
                if f.read().strip() != "quorl-rt":
                    continue
            with open(task + "stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            runtime += int(fields[11]) + int(fields[12])
            with open(task + "status") as f:
                switches += sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
    except OSError:
        pass
    return per_pid, runtime, switches


def measure(q, script, timeout=600):
    """Runs `script` in the page; its result with the CPU seconds the program spent meanwhile."""
    before, runtime_before, switches_before = cpu_ticks(q.pid)
    got = q.eval(script, timeout=timeout)
    after, runtime_after, switches_after = cpu_ticks(q.pid)
    got["cpu"] = sum(t - before.get(pid, 0) for pid, t in after.items()) / TICK
    got["relay_cpu"] = (runtime_after - runtime_before) / TICK
    got["relay_switches"] = switches_after - switches_before
    return got


def one_program(binary, folders, service, foreign, pin, with_relay, args):
    """Starts the program on the service's endpoint (pinned: through the relay) and measures the
    four transfers; {name: result}."""
    endpoint = "local=%s%s" % (service.origin, "#pin" if with_relay else "")
    q = Quorl(folders, endpoints=endpoint, env={"QUORL_DESKTOP_TEST_PINS": pin}, binary=binary)
    try:
        if not with_relay:
            # The program's own probe trusts only the web's roots, not the test CA: the window
            # is sent to the service's page by hand.
            q.wait_for("return document.readyState === 'complete'", timeout=40)
            q.navigate(service.url("/"))
        q.wait_for("return location.origin === %r && document.title === 'service'" % service.origin, timeout=40)
        results = {}
        for site, server in (("pinned", service), ("other", foreign)):
            got = measure(q, FETCH % server.url("/bulk?bytes=%d" % (args.fetch_mib * MIB)))
            if got["bytes"] != args.fetch_mib * MIB:
                raise RuntimeError("the fetch from %s got %d bytes" % (site, got["bytes"]))
            results["fetch " + site] = got
            got = measure(q, WEBSOCKET % (server.url("/ws", "wss"), args.trips, args.ws_mib * MIB, args.ws_message))
            if got["bytes"] != args.ws_mib * MIB:
                raise RuntimeError("the WebSocket of %s got %d bytes" % (site, got["bytes"]))
            results["websocket " + site] = got
        return results
    finally:
        q.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=None, help="the program (default: QUORL_BIN or build/quorl)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--fetch-mib", type=int, default=300)
    parser.add_argument("--ws-mib", type=int, default=100)
    parser.add_argument("--ws-message", type=int, default=MIB, help="bytes per bulk WebSocket message")
    parser.add_argument("--trips", type=int, default=200, help="WebSocket round trips measured")
    args = parser.parse_args()

    ca = TrustedCa()
    service = BulkServer(*ca.issue("127.0.0.1"), host="127.0.0.1")
    foreign = BulkServer(*ca.issue("127.0.0.2"), host="127.0.0.2")
    pin = ca.pin_of("127.0.0.1")
    runs = {False: [], True: []}
    try:
        for _ in range(args.runs):
            for with_relay in (False, True):
                folders = Folders()
                try:
                    runs[with_relay].append(one_program(args.binary, folders, service, foreign, pin, with_relay,
                                                        args))
                finally:
                    folders.remove()
                time.sleep(1)
    finally:
        service.close()
        foreign.close()
        ca.remove()

    load = os.getloadavg()
    print("binary: %s; %d runs, medians; load average %.1f %.1f %.1f on %d cores" % (
        args.binary or os.environ.get("QUORL_BIN") or "build/quorl", args.runs, *load, os.cpu_count()))
    print("%-18s %10s %11s %6s  %10s %10s %6s  %s" % (
        "", "MiB/s none", "MiB/s relay", "ratio", "CPU ms/MiB", "with relay", "ratio",
        "runtime threads with relay, per MiB: CPU ms, context switches"))
    for name in ("fetch pinned", "fetch other", "websocket pinned", "websocket other"):
        mib = (args.fetch_mib if name.startswith("fetch") else args.ws_mib)

        def median(with_relay, key):
            return statistics.median(r[name][key] for r in runs[with_relay])

        speed = {w: mib / (median(w, "ms") / 1000) for w in (False, True)}
        cpu = {w: 1000 * median(w, "cpu") / mib for w in (False, True)}
        print("%-18s %10.0f %11.0f %6.2f  %10.2f %10.2f %6.2f  %.2f, %.0f" % (
            name, speed[False], speed[True], speed[True] / speed[False], cpu[False], cpu[True],
            cpu[True] / cpu[False], 1000 * median(True, "relay_cpu") / mib, median(True, "relay_switches") / mib))
    for site in ("pinned", "other"):
        name = "websocket " + site
        # The page's clock counts in steps of 0.1 ms: the mean shows what the median rounds away.
        trips = {w: statistics.median(statistics.median(r[name]["trips"]) for r in runs[w]) for w in (False, True)}
        means = {w: statistics.median(statistics.mean(r[name]["trips"]) for r in runs[w]) for w in (False, True)}
        print("websocket round trip, %-6s: median %.2f ms without the relay, %.2f ms with it (%+.2f ms); "
              "mean %.3f ms, %.3f ms (%+.3f ms)" % (site, trips[False], trips[True], trips[True] - trips[False],
                                                     means[False], means[True], means[True] - means[False]))

if __name__ == "__main__":
    main()
