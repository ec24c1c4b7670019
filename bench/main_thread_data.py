#!/usr/bin/env python3
"""Fills a data folder for the main-thread benchmark: 1,000 saved chats, 1,000 project threads and
1,000 snapshot projects of 50 copies each, in the program's own file forms (BENCH_COUNT sets
another number, as the benches' smoke runs do). The newest chat, listed first, is a long one of
500 messages (BENCH_LONG_CHAT sets another length).

usage: main_thread_data.py DATA_FOLDER
"""
import json
import os
import sys

COUNT = int(os.environ.get("BENCH_COUNT", "1000"))
CHAT_MESSAGES = 40
LONG_CHAT = int(os.environ.get("BENCH_LONG_CHAT", "500"))
ANSWER = "- **Kick**: raise it by 2 dB\n- **Bass**: sidechain it to the kick\n\nThen `listen` again. " * 2
THREAD_MESSAGES = 200
SNAPSHOTS = 50
LINE = "Make the kick punchier, sidechain the bass to it and leave the hats alone. " * 6


def write(path, value):
    # The program's own pretty form: two-space indent, sorted keys, no final line end.
    with open(path, "w", encoding="utf-8") as out:
        out.write(json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False))


def main():
    data = sys.argv[1]
    chats, threads, snapshots = (os.path.join(data, name) for name in ("chats", "threads", "snapshots"))
    for folder in (chats, threads, snapshots):
        os.makedirs(folder, exist_ok=True)
    for n in range(COUNT):
        chat_id = str(1_700_000_000_000 + n)
        messages = [{"role": "user" if i % 2 == 0 else "ai", "text": f"{i}: {LINE}"} for i in range(CHAT_MESSAGES)]
        started_at = f"2024-{n % 12 + 1:02d}-01T10:00:{n % 60:02d}.000Z"
        if n == 0:
            messages = [{"role": "user", "text": f"{i}: {LINE}"} if i % 2 == 0 else {"role": "ai", "text": f"{i}: {ANSWER}"}
                        for i in range(LONG_CHAT)]
            started_at = "2025-06-01T10:00:00.000Z"
        write(os.path.join(chats, chat_id + ".json"),
              {"id": chat_id, "messages": messages, "started_at": started_at, "title": f"Conversation {n} \u266b"})
        thread = [{"at": 1_700_000_000 + i, "role": "user" if i % 2 == 0 else "assistant", "text": f"{i}: {LINE}"}
                  for i in range(THREAD_MESSAGES)]
        write(os.path.join(threads, f"Project {n}.json"),
              {"memo": ["tempo 124", "keep the vocal dry"], "messages": thread, "project": f"Project {n}"})
        folder = os.path.join(snapshots, f"Project {n}")
        os.makedirs(folder, exist_ok=True)
        entries = []
        for s in range(SNAPSHOTS):
            taken_at = 1_700_000_000 + n * 100 + s
            name = f"{taken_at}.als"
            with open(os.path.join(folder, name), "w") as out:
                out.write("set")
            entries.append({"file": name, "reason": "auto", "size": 3, "source_mtime": taken_at,
                            "taken_at": taken_at, "tempo": 120.0, "tracks": 8})
        write(os.path.join(folder, "index.json"),
              {"project": f"Project {n}", "snapshots": entries, "source": f"/music/Project {n}.als"})


if __name__ == "__main__":
    main()
