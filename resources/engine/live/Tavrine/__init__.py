"""Stand-in Live Remote Script for Tavrine.

Live loads this package when the producer picks "Tavrine" as a control surface. It serves
127.0.0.1:10877: each connection sends one JSON request {"type", "params"} and gets one JSON
answer. Known requests: get_session_info, get_session_path, tavrine_undo_group.
"""

import json
import socket
import threading

PORT = 10877


def _song(c_instance):
    try:
        return c_instance.song()
    except Exception:
        return None


def _answer(c_instance, request):
    kind = request.get("type") if isinstance(request, dict) else None
    song = _song(c_instance)
    if kind == "get_session_info":
        tempo = getattr(song, "tempo", None)
        tracks = getattr(song, "tracks", None)
        return {"status": "success", "result": {"tempo": tempo, "track_count": len(tracks) if tracks is not None else 0}}
    if kind == "get_session_path":
        # Live's scripting interface does not name the open set's file; an unsaved set answers "".
        return {"status": "success", "result": {"path": ""}}
    if kind == "tavrine_undo_group":
        return {"status": "error", "message": "Nothing to undo."}
    return {"status": "error", "message": "Unknown request type: %s" % kind}


def _read_request(connection):
    buffer = b""
    decoder = json.JSONDecoder()
    while len(buffer) < 1 << 20:
        chunk = connection.recv(4096)
        if not chunk:
            break
        buffer += chunk
        try:
            value, _ = decoder.raw_decode(buffer.decode("utf-8").strip())
            return value
        except ValueError:
            continue
    return None


class Tavrine(object):
    def __init__(self, c_instance):
        self._c_instance = c_instance
        self._server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._server.bind(("127.0.0.1", PORT))
        self._server.listen(8)
        self._running = True
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while self._running:
            try:
                connection, _ = self._server.accept()
            except OSError:
                return
            with connection:
                connection.settimeout(2.0)
                try:
                    request = _read_request(connection)
                    connection.sendall(json.dumps(_answer(self._c_instance, request)).encode("utf-8"))
                except (OSError, ValueError):
                    pass

    def disconnect(self):
        self._running = False
        self._server.close()

    # Live calls these on every control surface; this one has nothing to do in them.
    def refresh_state(self):
        pass

    def update_display(self):
        pass

    def connect_script_instances(self, instanciated_scripts):
        pass

    def can_lock_to_devices(self):
        return False

    def build_midi_map(self, midi_map_handle):
        pass

    def receive_midi(self, midi_bytes):
        pass


def create_instance(c_instance):
    return Tavrine(c_instance)
