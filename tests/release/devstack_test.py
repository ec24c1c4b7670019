#!/usr/bin/env python3
"""build/devstack as a developer starts it: from a script or in the background (its input closed
or a file), it serves until SIGINT or SIGTERM and says how to run the program against it and how
to sign in; a Live port that is taken ends it at once with a sentence and a non-zero status.

usage: devstack_test.py DEVSTACK
"""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

DEVSTACK = sys.argv[1]
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def first_line(process, within=30):
    """The devstack's JSON line, waited for up to `within` seconds."""
    deadline = time.monotonic() + within
    line = b""
    while time.monotonic() < deadline and not line.endswith(b"\n"):
        byte = process.stdout.read(1)
        if not byte:
            break
        line += byte
    return json.loads(line) if line.endswith(b"\n") else None


def sign_in(backend_url):
    request = urllib.request.Request(
        backend_url + "/auth/v1/token?grant_type=password",
        data=json.dumps({"email": "someone@example.com", "password": "anything"}).encode(),
        headers={"Content-Type": "application/json"},
        method="POST")
    with urllib.request.urlopen(request, timeout=30) as answer:
        return json.load(answer)


def live_answers(port):
    with socket.create_connection(("127.0.0.1", port), timeout=30):
        return True


# Each case: a name, what its standard input is, and the signal that ends it.
cases = [
    ("input closed, stopped by SIGTERM", "closed", signal.SIGTERM),
    ("input at its end, stopped by SIGINT", "empty file", signal.SIGINT),
]
for name, stdin_kind, stop in cases:
    with tempfile.TemporaryFile() as errors, tempfile.TemporaryFile() as empty:
        if stdin_kind == "empty file":
            start = {"stdin": empty}
        else:
            # Descriptor 0 closed, as a script started with `<&-` leaves it.
            start = {"preexec_fn": lambda: os.close(0)}
        process = subprocess.Popen([DEVSTACK, "--live-port", "0"], stdout=subprocess.PIPE, stderr=errors,
                                   **start)
        try:
            started = first_line(process)
            if not started:
                fail(f"{name}: no start-up line")
                continue
            try:
                session = sign_in(started["backend_url"])
                if session.get("user", {}).get("email") != "producer@example.com":
                    fail(f"{name}: signing in answered {session}")
            except OSError as error:
                fail(f"{name}: the backend did not answer once started: {error}")
            try:
                live_answers(started["live_port"])
            except OSError as error:
                fail(f"{name}: Live did not answer once started: {error}")
            if process.poll() is not None:
                fail(f"{name}: it ended on its own with status {process.returncode}")
            process.send_signal(stop)
            try:
                status = process.wait(timeout=60)
                if status != 0:
                    fail(f"{name}: {stop.name} ended it with status {status}")
            except subprocess.TimeoutExpired:
                fail(f"{name}: {stop.name} did not end it")
            errors.seek(0)
            said = errors.read().decode()
            for needed in (f"TAVRINE_BACKEND_URL={started['backend_url']}",
                           f"TAVRINE_LIVE_PORT={started['live_port']}", "producer@example.com",
                           "any password"):
                if needed not in said:
                    fail(f"{name}: its instructions lack {needed!r}: {said!r}")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

# A port that is taken, and ports that are no ports.
taken = socket.socket()
taken.bind(("127.0.0.1", 0))
taken.listen()
taken_port = taken.getsockname()[1]
refusals = [
    ("Live's port taken", [str(taken_port)], 1, f"port {taken_port} is taken"),
    ("a port above 65535", ["70000"], 2, "--live-port takes a port number"),
    ("a port that is no number", ["12ab"], 2, "--live-port takes a port number"),
]
for name, port_argument, expected_status, expected_text in refusals:
    try:
        ran = subprocess.run([DEVSTACK, "--live-port", *port_argument], stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        fail(f"{name}: it did not end")
        continue
    said = ran.stderr.decode()
    if ran.returncode != expected_status or expected_text not in said:
        fail(f"{name}: status {ran.returncode} and {said!r}, expected {expected_status} and {expected_text!r}")
    if ran.stdout:
        fail(f"{name}: it printed a start-up line although it did not start: {ran.stdout!r}")
taken.close()

if failures:
    sys.exit(1)
print("devstack: all cases passed")
