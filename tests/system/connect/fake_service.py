#!/usr/bin/env python3
"""A stand-in for one endpoint of the service, for system tests of the real program.

    fake_service.py --cert C --key K --name NAME --report FILE --scenario FILE [--bind ADDR]

Serves HTTPS on 127.0.0.1 (a port of the system's choice, printed as "PORT <n>"):
  GET  /api/me        401 with a JSON "error" (what the program's probe expects of the API), or
                      200 while the API is switched off; every request is logged
  GET  /              the test web client (page.html)
  GET  /__scenario    the steps for this load of the page: the scenario file maps NAME to a list
                      with one list of steps per page load (loads beyond the list get no steps)
  POST /__report      appends the posted JSON object, with "service": NAME, to the report file
  POST /__api?state=  "down" makes /api/me answer 200 (the probe then counts this endpoint
                      offline), "up" restores it
  GET  /__observe?what=autostart|settings|session
                      reports what the desktop holds right now (the service runs in the same
                      HOME): whether the file exists, and the settings text
Every report line is one JSON object.
"""
import argparse
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

HERE = os.path.dirname(os.path.abspath(__file__))
STATE = {"api": "up", "loads": 0}
LOCK = threading.Lock()


def report(args, obj):
    obj = dict(obj)
    obj["service"] = args.name
    with LOCK:
        with open(args.report, "a", encoding="utf-8") as f:
            f.write(json.dumps(obj, ensure_ascii=False) + "\n")


def desktop_file(what):
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.environ["HOME"], ".config")
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.environ["HOME"], ".local", "share")
    if what == "autostart":
        return os.path.join(config, "autostart", "app.quorl.desktop.desktop")
    if what == "settings":
        return os.path.join(config, "app.quorl.desktop", "settings.json")
    if what == "session":
        return os.path.join(data, "app.quorl.desktop", "session.bin")
    return None


def make_handler(args):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            pass

        def send(self, code, body, ctype="application/json", close=False):
            if isinstance(body, str):
                body = body.encode("utf-8")
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            if close:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            if close:
                self.close_connection = True

        def do_GET(self):
            url = urlparse(self.path)
            if url.path == "/api/me":
                report(args, {"event": "api_me", "state": STATE["api"],
                              "user_agent": self.headers.get("User-Agent", "")})
                if STATE["api"] == "up":
                    self.send(401, '{"error":"unauthorized"}', close=True)
                else:
                    self.send(200, '{"user":null}', close=True)
            elif url.path in ("/", "/index.html"):
                with LOCK:
                    STATE["loads"] += 1
                    load = STATE["loads"]
                report(args, {"event": "page_load", "load": load})
                with open(os.path.join(HERE, "page.html"), "rb") as f:
                    self.send(200, f.read(), "text/html; charset=utf-8")
            elif url.path == "/__scenario":
                with open(args.scenario, encoding="utf-8") as f:
                    plan = json.load(f).get(args.name, [])
                load = STATE["loads"]
                steps = plan[load - 1] if 0 < load <= len(plan) else []
                self.send(200, json.dumps({"load": load, "steps": steps}))
            elif url.path == "/__observe":
                what = parse_qs(url.query).get("what", [""])[0]
                path = desktop_file(what)
                seen = {"event": "observe", "what": what, "exists": bool(path and os.path.exists(path))}
                if what == "settings" and seen["exists"]:
                    with open(path, encoding="utf-8") as f:
                        seen["text"] = f.read()
                report(args, seen)
                self.send(200, json.dumps(seen))
            else:
                self.send(404, '{"error":"not found"}')

        def do_POST(self):
            url = urlparse(self.path)
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length else b""
            if url.path == "/__report":
                try:
                    obj = json.loads(body.decode("utf-8"))
                except ValueError:
                    obj = {"event": "bad_report", "text": body.decode("utf-8", "replace")}
                report(args, obj)
                self.send(200, "{}")
            elif url.path == "/__api":
                STATE["api"] = parse_qs(url.query).get("state", ["up"])[0]
                report(args, {"event": "api_state", "state": STATE["api"]})
                self.send(200, "{}")
            else:
                self.send(404, '{"error":"not found"}')

    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--name", required=True)
    p.add_argument("--report", required=True)
    p.add_argument("--scenario", required=True)
    p.add_argument("--bind", default="127.0.0.1")
    args = p.parse_args()
    server = ThreadingHTTPServer((args.bind, 0), make_handler(args))
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
