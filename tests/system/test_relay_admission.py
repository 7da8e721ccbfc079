"""The window's relay on the real program, against another user of the machine who holds silent
connections to its loopback port: 300 of them, each reopened as soon as the relay closes it, more
than the relay has places. The service's page still makes new requests and opens new WebSockets to
its pinned endpoint while he does, and the window goes on working once he stops. Where the relay
cannot start at all (no port left on 127.0.0.1), the program does not start, and says why."""

import os
import re
import socket
import ssl
import subprocess
import sys
import threading
import unittest

from quorl_driver import QUORL_BIN, QuorlTestCase, wait_until
from tls_peers import Pki, TlsPageServer, websocket_accept

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service
<script>
// A new request (the server closes every connection, so it takes a new one) and a new WebSocket.
window.reach = async () => {
  const answer = await fetch('/fresh?' + Math.random(), {cache: 'no-store'});
  const message = await new Promise((resolve, reject) => {
    const ws = new WebSocket('wss://' + location.host + '/rtc');
    ws.onmessage = (e) => { resolve(e.data); ws.close(); };
    ws.onerror = () => reject(new Error('the WebSocket failed'));
  });
  return [answer.status, await answer.text(), message];
};
</script>"""

SILENT = 300

# The other user's program: holds `count` connections to the port that never send a byte, and
# opens a new one for each that the other side closes. Prints how many it has renewed.
HOLDER = r"""
import resource, select, socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
held, poller = {}, select.poll()

def hold():
    s = socket.socket()
    try:
        s.connect(("127.0.0.1", port))
    except OSError:
        time.sleep(0.01)
    held[s.fileno()] = s
    poller.register(s, select.POLLIN)

for _ in range(count):
    hold()
renewed, told = 0, -1
while True:
    for fd, _ in poller.poll(100):
        poller.unregister(fd)
        held.pop(fd).close()
        hold()
        renewed += 1
    if renewed != told:
        print(renewed, flush=True)
        told = renewed
"""


class WebSocketServer:
    """A TLS server on 127.0.0.1 that answers each WebSocket handshake and sends the text frame
    "hello" (the service's /rtc is relayed to it)."""

    def __init__(self, pki):
        self.context = pki.context("genuine")
        self.sock = socket.create_server(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        try:
            with self.context.wrap_socket(conn, server_side=True) as s:
                s.settimeout(10)
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = s.recv(4096)
                    if not chunk:
                        return
                    head += chunk
                key = re.search(rb"(?im)^sec-websocket-key:\s*(\S+)", head).group(1)
                accept = websocket_accept(key)
                s.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n" + b"\x81\x05hello")
                while s.recv(4096):
                    pass
        except (OSError, AttributeError):
            pass

    def close(self):
        self.sock.close()


class Holder:
    """HOLDER, run as the user nobody against `port`."""

    def __init__(self, port):
        self.proc = subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      sys.executable, "-c", HOLDER, str(port), str(SILENT)],
                                     stdout=subprocess.PIPE, text=True)
        self.renewed = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.renewed = int(line)

    def uid(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            return int(re.search(r"(?m)^Uid:\s+(\d+)", f.read()).group(1))

    def holding(self):
        """How many connections it has to 127.0.0.1:port now."""
        count = 0
        for fd in os.listdir("/proc/%d/fd" % self.proc.pid):
            try:
                count += os.readlink("/proc/%d/fd/%s" % (self.proc.pid, fd)).startswith("socket:")
            except OSError:
                continue  # closed since the folder was listed: he is renewing it
        return count

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


def loopback_listeners(pid):
    """The ports the process `pid` itself listens on at 127.0.0.1 (its sockets' inodes matched
    against the TCP table of its network namespace)."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            m = re.fullmatch(r"socket:\[(\d+)\]", os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            continue
        if m:
            inodes.add(m.group(1))
    ports = set()
    with open("/proc/%d/net/tcp" % pid) as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            address, port = fields[1].split(":")
            if fields[3] == "0A" and fields[9] in inodes and address == "0100007F":
                ports.add(int(port, 16))
    return ports


class RelayUnderSilentConnections(QuorlTestCase):
    def test_the_page_reaches_its_endpoint_while_another_user_holds_silent_connections_to_the_relay(self):
        pki = Pki()
        self.addCleanup(pki.remove)
        websockets = WebSocketServer(pki)
        self.addCleanup(websockets.close)
        service = TlsPageServer(pki, "genuine", rtc_port=websockets.port,
                                pages={"/": SERVICE_PAGE, "/fresh": "fresh"})
        self.addCleanup(service.close)
        q = self.start(endpoints="svc=%s#pin" % service.origin, env={"QUORL_DESKTOP_TEST_PINS": pki.pin})
        q.wait_for("return location.href === %r && document.title === 'service'" % service.url("/"), timeout=40,
                   what="the service page")
        reached = [200, "fresh", "hello"]
        self.assertEqual(q.eval("return await reach();"), reached)

        # The relay: the program's own loopback listener besides the engine's DevTools port.
        listeners = loopback_listeners(q.pid) - {q.cdp_port}
        self.assertEqual(len(listeners), 1, listeners)
        holder = Holder(listeners.pop())
        self.addCleanup(holder.stop)
        wait_until(lambda: holder.holding() >= SILENT, what="the holder's connections")
        self.assertEqual(holder.uid(), 65534)

        self.assertEqual(q.eval("return await reach();"), reached)
        # The relay has ended every silent connection at least once, and he renewed them.
        wait_until(lambda: holder.renewed >= 2 * SILENT, timeout=30, what="the silent connections renewed")
        self.assertEqual(q.eval("return await reach();"), reached)
        self.assertEqual(q.eval("return location.href;"), service.url("/"))

        holder.stop()
        q.eval("window.__before = true;")
        q.navigate(service.url("/"))
        q.wait_for("return !window.__before && document.readyState === 'complete' && document.title === 'service' "
                   "&& typeof reach === 'function'", timeout=40, what="the service page loaded again")
        self.assertEqual(q.eval("return await reach();"), reached)


# Runs the program (argv[1:]) in a network namespace of its own where nothing more can listen on
# 127.0.0.1: the one port the namespace hands out for port 0 is already taken.
NO_FREE_PORT = r"""
import os, socket, sys
with open('/proc/sys/net/ipv4/ip_local_port_range', 'w') as f:
    f.write('40000 40000')
taken = socket.socket()
taken.bind(('127.0.0.1', 40000))
taken.listen()
os.set_inheritable(taken.fileno(), True)
os.execv(sys.argv[1], sys.argv[1:])
"""


class RelayCannotStart(QuorlTestCase):
    def test_when_the_relay_cannot_listen_the_program_ends_and_says_why(self):
        pki = Pki()
        self.addCleanup(pki.remove)
        q = self.start("--net", sys.executable, "-c", NO_FREE_PORT, QUORL_BIN, binary="unshare", cdp=False,
                       endpoints="svc=https://127.0.0.1:9#pin", env={"QUORL_DESKTOP_TEST_PINS": pki.pin})
        self.assertNotEqual(q.wait_exit(timeout=60), 0)
        self.assertIn("quorl: the window's relay for the pinned endpoints cannot start: it cannot listen on "
                      "127.0.0.1: Address already in use", q.output())


if __name__ == "__main__":
    unittest.main()
