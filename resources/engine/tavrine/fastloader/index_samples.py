"""Stand-in for Tavrine's sample indexer.

Reads the enabled sample banks of the studio profile in the data folder, lists their audio files
and writes sample_index.json beside the profile: {"banks": [...], "file_count": n, "updated": unix
seconds, "samples": [paths]}. The real indexer also tags each sample by role, tempo and key.
Test controls: _stand_in.py.
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _stand_in  # noqa: E402

AUDIO = {".wav", ".aif", ".aiff", ".flac"}


def data_dir():
    home = os.environ.get("HOME") or os.environ.get("USERPROFILE") or ""
    return os.path.join(home, "Documents", "Ableton", "User Library", "Tavrine")


def enabled_banks(profile):
    banks = profile.get("sample_banks") if isinstance(profile, dict) else None
    if not isinstance(banks, list):
        return []
    return [b["path"] for b in banks if isinstance(b, dict) and b.get("enabled") and isinstance(b.get("path"), str)]


def audio_files(bank):
    found = []
    for root, folders, files in os.walk(bank):
        folders[:] = [f for f in folders if not f.startswith(".")]
        found += [os.path.join(root, n) for n in files if not n.startswith(".") and os.path.splitext(n)[1].lower() in AUDIO]
    return found


def main():
    _stand_in.act_on_request("index_samples")
    folder = data_dir()
    try:
        with open(os.path.join(folder, "profile.json"), encoding="utf-8") as f:
            profile = json.load(f)
    except (OSError, ValueError):
        sys.stderr.write("No studio profile to index.\n")
        return 1
    banks = enabled_banks(profile)
    samples = [path for bank in banks for path in audio_files(bank)]
    index = {"banks": banks, "file_count": len(samples), "updated": int(time.time()), "samples": samples}
    _stand_in.write_json(os.path.join(folder, "sample_index.json"), index)
    return 0


if __name__ == "__main__":
    sys.exit(main())
