"""Stand-in for Tavrine's plugin catalogue reader.

Asks Live, through the Tavrine Remote Script on 127.0.0.1:ABLETON_PORT, for the devices and
plugins it can load (request "get_loadable_devices", answered {"status": "success", "result":
{"devices": [{"name", "vendor", "format", "uri"}]}}) and writes them as a list to the file given
with --out. When Live does not answer it exits 1 without a word; when Live answers an error it
writes Live's message as its last error line. Test controls: _stand_in.py.
"""

import argparse
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _stand_in  # noqa: E402

FIELDS = ("name", "vendor", "format", "uri")
DEADLINE_SECONDS = 10


def ask_live(port, request):
    """One request on a fresh connection; the answer's value, or None when Live did not answer."""
    deadline = time.monotonic() + DEADLINE_SECONDS
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as connection:
            connection.sendall(json.dumps(request).encode("utf-8"))
            buffer = b""
            decoder = json.JSONDecoder()
            while time.monotonic() < deadline and len(buffer) < 16 << 20:
                connection.settimeout(max(0.1, deadline - time.monotonic()))
                chunk = connection.recv(65536)
                if not chunk:
                    break
                buffer += chunk
                try:
                    return decoder.raw_decode(buffer.decode("utf-8").strip())[0]
                except ValueError:
                    continue
    except (OSError, ValueError):
        return None
    return None


def catalogue_of(answer):
    result = answer.get("result") if isinstance(answer, dict) else None
    devices = result.get("devices") if isinstance(result, dict) else None
    if not isinstance(devices, list):
        return None
    return [{key: d.get(key) for key in FIELDS} for d in devices if isinstance(d, dict)]


def main():
    _stand_in.act_on_request("index_plugins")
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    port = int(os.environ.get("ABLETON_PORT", "10877"))
    answer = ask_live(port, {"type": "get_loadable_devices", "params": {}})
    if answer is None:
        return 1
    if isinstance(answer, dict) and answer.get("status") == "error":
        sys.stderr.write("Live answered: %s\n" % answer.get("message", "an error"))
        return 1
    catalogue = catalogue_of(answer)
    if catalogue is None:
        sys.stderr.write("Live's answer held no device list.\n")
        return 1
    _stand_in.write_json(args.out, catalogue)
    return 0


if __name__ == "__main__":
    sys.exit(main())
