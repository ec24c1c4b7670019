"""Stand-in for Tavrine's assistant agent.

The real agent is not part of this repository. This placeholder reads one JSON message per line
from standard input and answers each user message with a short text and a "done" line on
standard output, one JSON object per line.
"""

import json
import sys


def emit(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def main():
    for line in sys.stdin:
        try:
            message = json.loads(line)
        except ValueError:
            sys.stderr.write("agent.py: ignoring a line that is not JSON\n")
            continue
        if not isinstance(message, dict):
            continue
        if message.get("type") == "user":
            emit({"type": "text", "text": "(stand-in agent) I received: %s" % message.get("text", "")})
            emit({"type": "done"})
    return 0


if __name__ == "__main__":
    sys.exit(main())
