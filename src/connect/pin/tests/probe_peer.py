#!/usr/bin/env python3
"""A TLS server on loopback that answers the way a test asks, for the server probe's tests.

    probe_peer.py --cert C --key K --mode MODE [--bind ADDR] [--record FILE] [--delay-ms N]

Prints "PORT <n>" once it listens, then serves every connection in its own thread until killed.
Modes: api (401 with a JSON "error", closed without a TLS closing alert), api-notify (the same,
closed with the alert), ok200 (an HTTP 200 reply), noerror (401 without "error"), silent (TLS
handshake, then never a reply), tcp-silent (accepts, never speaks TLS), big-cut (401 whose
"error" comes only after 70,000 bytes), big-api (401 with "error" early and 70,000 more bytes).
With --record, the first request's bytes (up to the blank line) are written to FILE.
"""
import argparse
import socket
import ssl
import sys
import threading
import time

API_BODY = b'{"error":"unauthorized"}'


def reply_for(mode):
    if mode in ("api", "api-notify"):
        return (b"HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: "
                + str(len(API_BODY)).encode() + b"\r\nConnection: close\r\n\r\n" + API_BODY)
    if mode == "ok200":
        return b'HTTP/1.1 200 OK\r\nContent-Length: 17\r\nConnection: close\r\n\r\n{"error":"none"}\n'
    if mode == "noerror":
        return b"HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"
    if mode == "big-cut":
        return b"HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n" + b"x" * 70000 + API_BODY
    if mode == "big-api":
        return b"HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n" + API_BODY + b"x" * 70000
    return None


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def serve(raw, ctx, args, first):
    try:
        if args.mode == "tcp-silent":
            time.sleep(3600)
            return
        conn = ctx.wrap_socket(raw, server_side=True)
        head = read_head(conn)
        if args.record and first.acquire(blocking=False):
            with open(args.record, "wb") as f:
                f.write(head)
        if args.delay_ms:
            time.sleep(args.delay_ms / 1000.0)
        if args.mode == "silent":
            time.sleep(3600)
            return
        conn.sendall(reply_for(args.mode))
        if args.mode == "api-notify":
            conn = conn.unwrap()
        conn.close()
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            raw.close()
        except OSError:
            pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--mode", default="api")
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--record")
    p.add_argument("--delay-ms", type=int, default=0)
    args = p.parse_args()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    family = socket.AF_INET6 if ":" in args.bind else socket.AF_INET
    srv = socket.socket(family, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((args.bind, 0))
    srv.listen(64)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    first = threading.Lock()
    while True:
        raw, _ = srv.accept()
        threading.Thread(target=serve, args=(raw, ctx, args, first), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
