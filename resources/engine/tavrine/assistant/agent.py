"""Stand-in for Tavrine's assistant agent.

The real agent is not part of this repository. This one speaks the same protocol with the
standard library only: it reads one JSON message per line on standard input and prints one JSON
value per line on standard output, flushing after each.

  {"type": "user", "text"}   reports a tool in use, streams a short answer as "text" deltas, "done"
  {"type": "stop"}           {"type": "stopped"}, then "done" when an answer was under way
  {"type": "undone"}         {"type": "notice"} saying so
  {"type": "auth", "token"}  keeps the new token; "context", "reset" and "ping" are taken quietly

It never talks to the backend or to Live.

For tests and demonstrations:
  TAVRINE_AGENT_LOG      a file; one JSON line is appended for the start ({"event": "start", "pid",
                         "argv", "env"} with the three variables the program sets), for each raw
                         line read ({"event": "line", "line"}) and for a spawned grandchild
                         ({"event": "grandchild", "pid"}). An access token never reaches it: the
                         key variable and an "auth" line's token are logged as their fingerprint,
                         "sha256:" and the first 12 hex digits of the token's SHA-256.
  TAVRINE_AGENT_CONTROL  a JSON file read at the start and again for every message, so a test can
                         change it between messages. Keys, each optional:
    "start":  "silent"        exit at once, printing nothing
              "fail:<text>"   write <text> as an error line, wait a moment, exit 1
              "not-json"      print lines that are not JSON, then exit
              "hang"          print nothing and never read standard input
    "answer": "echo" (the default), "hang" (print nothing), "grandchild" (start a long-lived
              process in the same group that keeps standard output open, print a notice, never
              "done"), "not-json" (plain words, a bare number, a CRLF line and "done"), "bad-utf8"
              (a line that is not UTF-8, a "text" delta holding a byte that is not UTF-8, then
              "done"), "exit" (one line, then exit),
              "pieces:<n>" (a long answer as <n> "text" deltas of 16 characters each, a paragraph
              every 16 pieces and "end of answer ok" last, then "done"; no tool line)
    "stop":   "honour" (the default) or "ignore" (print nothing and go on)
"""

import hashlib
import json
import os
import subprocess
import sys
import time

PROGRAM_VARIABLES = ("ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", "PYTHONUNBUFFERED")


def log(entry):
    path = os.environ.get("TAVRINE_AGENT_LOG")
    if not path:
        return
    with open(path, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


def fingerprint(token):
    if not isinstance(token, str):
        return token
    return "sha256:" + hashlib.sha256(token.encode("utf-8")).hexdigest()[:12]


def without_token(line):
    """The line as read, with a token in it replaced by its fingerprint."""
    try:
        message = json.loads(line)
    except ValueError:
        return line
    if not isinstance(message, dict) or "token" not in message:
        return line
    message["token"] = fingerprint(message["token"])
    return json.dumps(message, separators=(",", ":"), ensure_ascii=False)


def control():
    path = os.environ.get("TAVRINE_AGENT_CONTROL")
    if not path:
        return {}
    try:
        with open(path, encoding="utf-8") as source:
            value = json.load(source)
    except (OSError, ValueError):
        return {}
    return value if isinstance(value, dict) else {}


def write_raw(data):
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def emit(message):
    write_raw((json.dumps(message) + "\n").encode("utf-8"))


def start_up():
    """Acts on the start-up mode; answers only when the agent should go on reading."""
    mode = control().get("start", "")
    if mode == "silent":
        sys.exit(1)
    if mode.startswith("fail:"):
        sys.stderr.write(mode[len("fail:"):] + "\n")
        sys.stderr.flush()
        sys.exit(1)
    if mode == "not-json":
        write_raw(b"Starting the assistant...\nready\n")
        sys.exit(0)
    if mode == "hang":
        while True:
            time.sleep(3600)


def long_answer(count):
    """The pieces of a long answer, each 16 characters."""
    for index in range(count - 1):
        yield "new paragraph.\n\n" if index % 16 == 15 else "streamed words, "
    if count > 0:
        yield "end of answer ok"


def answer(text, mode):
    """Answers a user message; True when the answer is left under way (no "done" yet)."""
    if mode == "hang":
        return True
    if mode == "grandchild":
        child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(1000)"])
        log({"event": "grandchild", "pid": child.pid})
        emit({"type": "notice", "message": "started a helper"})
        return True
    if mode == "not-json":
        write_raw(b'plain words\n42\n{"type":"text","delta":"a"}\r\n{"type":"done"}\n')
        return False
    if mode == "bad-utf8":
        write_raw(b'\xff\xfe\n{"type":"text","delta":"caf\xe9 ok"}\n{"type":"done"}\n')
        return False
    if mode == "exit":
        emit({"type": "text", "delta": "bye"})
        sys.exit(0)
    if mode.startswith("pieces:"):
        for delta in long_answer(int(mode[len("pieces:"):])):
            emit({"type": "text", "delta": delta})
        emit({"type": "done"})
        return False
    emit({"type": "tool", "name": "get_session_info"})
    emit({"type": "tool_done", "name": "get_session_info", "ok": True})
    reply = "(stand-in agent) You said: %s" % text
    for start in range(0, len(reply), 16):
        emit({"type": "text", "delta": reply[start:start + 16]})
    emit({"type": "done"})
    return False


def main():
    log({
        "event": "start",
        "pid": os.getpid(),
        "argv": sys.argv,
        "env": {name: fingerprint(os.environ.get(name)) if name == "ANTHROPIC_API_KEY" else os.environ.get(name)
                for name in PROGRAM_VARIABLES},
    })
    start_up()
    token = os.environ.get("ANTHROPIC_API_KEY")
    under_way = False
    for raw in sys.stdin.buffer:
        line = raw.decode("utf-8", "replace").rstrip("\n")
        log({"event": "line", "line": without_token(line)})
        try:
            message = json.loads(line)
        except ValueError:
            sys.stderr.write("agent.py: ignoring a line that is not JSON\n")
            sys.stderr.flush()
            continue
        if not isinstance(message, dict):
            continue
        settings = control()
        kind = message.get("type")
        if kind == "user":
            under_way = answer(str(message.get("text", "")), settings.get("answer", "echo"))
        elif kind == "stop":
            if settings.get("stop", "honour") != "ignore":
                emit({"type": "stopped"})
                if under_way:
                    emit({"type": "done"})
                    under_way = False
        elif kind == "undone":
            emit({"type": "notice", "message": "Live undid the last change group."})
        elif kind == "auth":
            token = message.get("token", token)
    return 0


if __name__ == "__main__":
    sys.exit(main())
