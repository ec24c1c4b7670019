"""Stand-in for Tavrine's engine server.

The real engine is not part of this repository. This file marks the folder as an engine folder
(the program looks for it) and, when run, only says what it is.
"""

import sys


def main():
    sys.stderr.write("tavrine_server.py: stand-in engine server; nothing to serve\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
