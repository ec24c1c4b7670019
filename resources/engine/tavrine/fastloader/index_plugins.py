"""Stand-in for Tavrine's plugin catalogue reader.

The real reader asks Live (through ABLETON_PORT) for every device and plugin. This one writes the
catalogue that ships beside it to the file given with --out.
"""

import argparse
import json
import os
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "plugins.json"), encoding="utf-8") as f:
        catalogue = json.load(f)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out + ".tmp", "w", encoding="utf-8") as f:
        json.dump(catalogue, f)
    os.replace(args.out + ".tmp", args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
