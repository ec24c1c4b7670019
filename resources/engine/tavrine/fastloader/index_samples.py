"""Stand-in for Tavrine's sample indexer.

Reads the enabled sample banks of the studio profile and writes sample_index.json into the data
folder: {"banks": [...], "file_count": n, "updated": unix seconds, "samples": [...]}.
"""

import json
import os
import sys
import time

AUDIO = {".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg"}


def data_dir():
    home = os.environ.get("HOME") or os.environ.get("USERPROFILE") or ""
    return os.path.join(home, "Documents", "Ableton", "User Library", "Tavrine")


def main():
    folder = data_dir()
    try:
        with open(os.path.join(folder, "profile.json"), encoding="utf-8") as f:
            profile = json.load(f)
    except (OSError, ValueError):
        sys.stderr.write("No studio profile to index.\n")
        return 1
    banks = [b.get("path") for b in profile.get("sample_banks", []) if isinstance(b, dict) and b.get("enabled")]
    banks = [b for b in banks if isinstance(b, str)]
    samples = []
    for bank in banks:
        for root, _, files in os.walk(bank):
            samples += [os.path.join(root, n) for n in files if os.path.splitext(n)[1].lower() in AUDIO]
    index = {"banks": banks, "file_count": len(samples), "updated": int(time.time()), "samples": samples}
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "sample_index.json")
    with open(target + ".tmp", "w", encoding="utf-8") as f:
        json.dump(index, f)
    os.replace(target + ".tmp", target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
