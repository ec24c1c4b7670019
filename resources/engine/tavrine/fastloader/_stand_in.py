"""What the two stand-in fastloader scripts share: the test log and the control file.

  TAVRINE_FASTLOADER_LOG      a file; each run appends one JSON line {"script", "argv",
                              "ableton_port", "stdin", "pid"} (ABLETON_PORT or null; what standard
                              input held, which the program leaves empty; the script's process id).
  TAVRINE_FASTLOADER_CONTROL  a JSON file read at the start, keyed by script name ("index_samples",
                              "index_plugins"); each value, optional, is one mode:
    "fail:<text>"   write <text> to the error output and exit 1
    "exit:<code>"   exit with the code, writing nothing
    "nofile"        exit 0 without writing the result
    "flood"         write 2 MB to each output, then "boom" as the last error line, exit 1
    "signal"        end by SIGKILL, writing nothing
    "hold:<path>"   log, then wait until <path> exists before doing the work
  Without a mode the script does its work.
"""

import json
import os
import signal
import sys
import time


def log(script):
    path = os.environ.get("TAVRINE_FASTLOADER_LOG")
    if not path:
        return
    entry = {
        "script": script,
        "argv": sys.argv[1:],
        "ableton_port": os.environ.get("ABLETON_PORT"),
        "stdin": sys.stdin.read() if sys.stdin else None,
        "pid": os.getpid(),
    }
    with open(path, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


def mode(script):
    path = os.environ.get("TAVRINE_FASTLOADER_CONTROL")
    if not path:
        return ""
    try:
        with open(path, encoding="utf-8") as source:
            control = json.load(source)
    except (OSError, ValueError):
        return ""
    value = control.get(script, "") if isinstance(control, dict) else ""
    return value if isinstance(value, str) else ""


def act_on_request(script):
    """Logs the run and carries out a requested failure; returns when the work should be done."""
    log(script)
    wanted = mode(script)
    if wanted.startswith("fail:"):
        sys.stderr.write(wanted[len("fail:"):])
        sys.stderr.flush()
        sys.exit(1)
    if wanted.startswith("exit:"):
        sys.exit(int(wanted[len("exit:"):]))
    if wanted == "nofile":
        sys.exit(0)
    if wanted == "flood":
        block = "x" * 1023 + "\n"
        for _ in range(2048):
            sys.stdout.write(block)
            sys.stderr.write(block)
        sys.stderr.write("boom\n")
        sys.stderr.flush()
        sys.exit(1)
    if wanted == "signal":
        sys.stderr.flush()
        os.kill(os.getpid(), signal.SIGKILL)
    if wanted.startswith("hold:"):
        release = wanted[len("hold:"):]
        while not os.path.exists(release):
            time.sleep(0.02)


def write_json(target, value):
    """Writes through a temporary file, so a reader sees the old file or the new one."""
    folder = os.path.dirname(os.path.abspath(target))
    os.makedirs(folder, exist_ok=True)
    with open(target + ".tmp", "w", encoding="utf-8") as out:
        json.dump(value, out)
    os.replace(target + ".tmp", target)
