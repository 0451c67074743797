#!/usr/bin/env python3
"""serve_web_test.py — scripts/serve-web on loopback: what keeps it from serving is one line and
status 1; it answers / with the page, a zero byte or escapes that are no UTF-8 in a path with 400,
a folder with no listing; it says nothing of clients that hang up in the middle of an answer, and
closes idle connections and requests that trickle in.

Usage: serve_web_test.py SERVE_WEB
Every wait has a deadline; no step relies on a sleep alone.
"""
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

DEADLINE = 60.0
serve_web = sys.argv[1]


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def refused(arguments, said, stdout=subprocess.DEVNULL):
    run = subprocess.run([serve_web, *arguments], stdout=stdout, stderr=subprocess.PIPE, text=True,
                         timeout=DEADLINE)
    lines = run.stderr.splitlines()
    check(run.returncode == 1 and len(lines) == 1 and said in lines[0], (arguments, run.returncode, run.stderr))


with tempfile.TemporaryDirectory(prefix="serve-web-") as folder:
    page = b"<!doctype html><title>Raridize</title>\n"
    with open(os.path.join(folder, "raridize.html"), "wb") as out:
        out.write(page)
    with open(os.path.join(folder, "big.wasm"), "wb") as out:
        out.write(os.urandom(1 << 22))  # more than a socket's buffers hold
    os.mkdir(os.path.join(folder, "inner"))

    # ---- What keeps it from serving -----------------------------------------------------------
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    refused([folder, "--port", str(taken.getsockname()[1])], "Address already in use")
    taken.close()
    refused([folder, "--port", "70000"], "--port 70000")
    refused([folder, "--port", "-1"], "--port -1")
    with open("/dev/full", "w") as full:
        refused([folder], "No space left on device", stdout=full)

    # ---- Serving ------------------------------------------------------------------------------
    errors = tempfile.TemporaryFile()
    server = subprocess.Popen([serve_web, folder], stdout=subprocess.PIPE, stderr=errors, text=True)
    try:
        address = server.stdout.readline().strip()
        check(address.startswith("http://127.0.0.1:") and address.endswith("/raridize.html"), address)
        root = address[:-len("raridize.html")]
        port = int(root.rsplit(":", 1)[1].rstrip("/"))

        def status_of(path):
            try:
                with urllib.request.urlopen(root + path, timeout=DEADLINE) as answer:
                    return answer.status, answer.read(), answer.headers
            except urllib.error.HTTPError as error:
                return error.code, b"", error.headers

        for path, status, body in (("", 200, page), ("raridize.html", 200, page), ("inner/", 404, None),
                                   ("%00", 400, None), ("inner/%00.html", 400, None), ("missing.js", 404, None),
                                   ("%ED%A0%80", 400, None), ("inner/%FF.js", 400, None)):
            got, content, headers = status_of(path)
            check(got == status, "/%s: %d, not %d" % (path, got, status))
            check(body is None or content == body, "/%s: %r" % (path, content))
            check(headers["Cross-Origin-Embedder-Policy"] == "require-corp", "/%s: no isolation headers" % path)

        # Clients that hang up in the middle of an answer (a reset, as a closed tab has it).
        for _ in range(20):
            client = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
            client.sendall(b"GET /big.wasm HTTP/1.0\r\n\r\n")
            client.recv(1000)
            client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            client.close()

        # An idle connection is closed by the server, and it serves on meanwhile.
        idle = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
        started = time.monotonic()
        check(status_of("raridize.html")[0] == 200, "no answer beside an idle connection")
        try:
            closed = idle.recv(100) == b""
        except ConnectionError:
            closed = True
        except TimeoutError:
            closed = False
        check(closed and time.monotonic() - started < DEADLINE, "the idle connection was kept")
        idle.close()

        # A request sent a byte a second (slowloris) is cut when the idle limit has passed since its
        # first byte, long before it is whole.
        slow = socket.create_connection(("127.0.0.1", port), timeout=1)
        started = time.monotonic()
        request, sent, closed = b"GET /raridize.html HTTP/1.0\r\nX-Pad: " + b"a" * 200 + b"\r\n\r\n", 0, False
        while not closed and sent < len(request) and time.monotonic() - started < DEADLINE:
            try:
                slow.sendall(request[sent:sent + 1])
                sent += 1
                closed = slow.recv(100) == b""
            except TimeoutError:
                pass
            except ConnectionError:
                closed = True
        check(closed and sent < len(request), "a request a byte a second was kept for %.0f s" %
              (time.monotonic() - started))
        slow.close()
        check(status_of("raridize.html")[0] == 200, "no answer after the hang-ups")
    finally:
        server.send_signal(signal.SIGINT)
        status = server.wait(timeout=DEADLINE)
    errors.seek(0)
    said = errors.read().decode()
    check(status == 0 and said == "", "serve-web ended with %d and said %r" % (status, said[-2000:]))
print("serve-web: refusals, answers, hang-ups and idle connections as they should be")
