#!/usr/bin/env python3
"""Writes the page's data files: the default studio profile and device menu,
the browser preview's example studio and its example plugin catalogue.

The catalogue's vendors and products are invented; only its counts by format
(251 AUv2, 135 VST3, 26 VST, 85 Live) and its address forms matter.
Run from anywhere: python3 ui/tools/make_data.py
"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")

ROLES = [
    ("synth", "Main synth"), ("bass", "Bass synth"), ("sidechain", "Sidechain / pump"),
    ("eq", "EQ"), ("compressor", "Compressor"), ("saturation", "Saturation / drive"),
    ("reverb", "Reverb"), ("delay", "Delay"), ("limiter", "Limiter (master)"),
]

VENDORS = [
    "Northwave Audio", "Kestrel DSP", "Lumen Labs", "Orchard Sound", "Basalt Instruments",
    "Vellum Audio", "Copperline", "Quiet Engine", "Harbor Tone", "Fieldnote Audio",
    "Marrow Systems", "Palewind", "Ironbark", "Saltmarsh Audio", "Tidal Forge",
]
KINDS = [
    "EQ", "Comp", "Verb", "Delay", "Drive", "Limiter", "Synth", "Bass", "Chorus", "Phaser",
    "Gate", "Pump", "Tape", "Filter", "Shimmer", "Clipper", "Imager", "Keys", "Pad", "Echo",
]
WORDS = [
    "Clarity", "Halo", "Granite", "Velvet", "Ember", "Prism", "Atlas", "Drift", "Onyx", "Pulse",
    "Juniper", "Quartz", "Sable", "Cinder", "Nimbus", "Lattice", "Marble", "Ripple",
]
LIVE_DEVICES = [
    ("AudioFx", n) for n in [
        "EQ Eight", "EQ Three", "Channel EQ", "Auto Filter", "Compressor", "Glue Compressor",
        "Multiband Dynamics", "Gate", "Limiter", "Saturator", "Overdrive", "Amp", "Redux",
        "Erosion", "Reverb", "Hybrid Reverb", "Delay", "Echo", "Filter Delay", "Chorus-Ensemble",
        "Phaser-Flanger", "Auto Pan", "Utility", "Spectrum", "Tuner", "Cabinet", "Corpus",
        "Drum Buss", "Frequency Shifter", "Grain Delay", "Beat Repeat", "Looper", "Pedal",
        "Resonators", "Vinyl Distortion", "Vocoder", "Dynamic Tube", "Envelope Follower",
        "Shifter", "Spectral Resonator", "Spectral Time", "Roar", "Color Limiter", "Gated Delay",
        "Re-Enveloper", "Align Delay", "Surround Panner", "External Audio Effect",
        "Audio Effect Rack", "Shaper",
    ]
] + [
    ("Synths", n) for n in [
        "Wavetable", "Drift", "Operator", "Analog", "Electric", "Tension", "Collision",
        "Simpler", "Sampler", "Drum Rack", "Impulse", "Meld", "Instrument Rack",
        "External Instrument", "Drum Sampler",
    ]
] + [
    ("MidiFx", n) for n in [
        "Arpeggiator", "Chord", "Note Length", "Pitch", "Random", "Scale", "Velocity",
        "MIDI Effect Rack", "Expression Control", "Note Echo", "Shaper MIDI", "Envelope MIDI",
        "LFO", "Rhythm", "Stages", "Step Arp", "Bouncy Notes", "Melodic Steps", "Seed",
        "Connect",
    ]
]


def esc_uri(text):
    return text.replace(" ", "%20")


def plugin_uri(fmt, vendor, name):
    parts = [fmt] + (["Local"] if fmt == "VST" else []) + [vendor, name]
    return "query:Plugins#" + ":".join(esc_uri(p) for p in parts)


def third_party(fmt, count, offset):
    out = []
    i = 0
    while len(out) < count:
        word = WORDS[(i + offset) % len(WORDS)]
        kind = KINDS[(i // len(WORDS) + offset) % len(KINDS)]
        vendor = VENDORS[(i * 7 + offset) % len(VENDORS)]
        version = "" if i % 4 == 0 else " " + str(1 + (i + offset) % 4)
        name = f"{word} {kind}{version}"
        key = (fmt, vendor, name)
        if key not in seen:
            seen.add(key)
            out.append({"name": name, "vendor": vendor, "format": fmt, "uri": plugin_uri(fmt, vendor, name)})
        i += 1
    return out


seen = set()


def catalogue():
    entries = third_party("AUv2", 251, 0) + third_party("VST3", 135, 5) + third_party("VST", 26, 11)
    assert len(LIVE_DEVICES) == 85, len(LIVE_DEVICES)
    for group, name in LIVE_DEVICES:
        entries.append({"name": name, "vendor": "Ableton", "format": "Live",
                        "uri": f"query:{group}#{esc_uri(name)}"})
    return entries


def default_profile():
    return {
        "version": 1,
        "sample_banks": [],
        "defaults": {"tempo": None, "key": None},
        "notes": "",
        "plugins": [{"role": r, "label": l, "name": None, "uri": None, "source": "auto"} for r, l in ROLES],
    }


def devices():
    def dev(label, kind="AudioFx"):
        return {"label": label, "uri": f"query:{kind}#{esc_uri(label)}"}

    groups = [
        ("EQ & Filter", ["EQ Eight", "EQ Three", "Channel EQ", "Auto Filter"]),
        ("Dynamics", ["Compressor", "Glue Compressor", "Multiband Dynamics", "Gate", "Limiter"]),
        ("Saturation", ["Saturator", "Overdrive", "Amp", "Redux", "Erosion"]),
        ("Reverb", ["Reverb", "Hybrid Reverb"]),
        ("Delay", ["Delay", "Echo", "Filter Delay"]),
        ("Modulation", ["Chorus-Ensemble", "Phaser-Flanger", "Auto Pan"]),
        ("Utility", ["Utility", "Spectrum", "Tuner"]),
    ]
    menu = [dev(n) for n in ["EQ Eight", "Compressor", "Saturator", "Utility", "Limiter"]]
    menu += [{"category": c, "items": [dev(n) for n in items]} for c, items in groups]
    menu.append({"category": "Instruments",
                 "items": [dev(n, "Instruments") for n in ["Drum Rack", "Simpler", "Wavetable"]]})
    return menu


def demo_profile(cat):
    au = [e for e in cat if e["format"] == "AUv2"]
    kind_of = {"synth": "Synth", "bass": "Bass", "sidechain": "Pump", "eq": "EQ", "compressor": "Comp",
               "saturation": "Drive", "reverb": "Verb", "delay": "Delay", "limiter": "Limiter"}
    picks = {}
    for role, _ in ROLES:
        picks[role] = next(e for e in au if e["name"].split(" ")[1] == kind_of[role])
    picks["bass"] = picks["synth"]  # the example producer plays bass on the main synth
    return {
        "version": 1,
        "created": "2026-09-15 16:10",
        "sample_banks": [
            {"path": "/Users/producer/Splice/sounds", "label": "Splice", "files": 5672, "enabled": True},
            {"path": "/Users/producer/Music/Ableton/User Library", "label": "Ableton User Library",
             "files": 1127, "enabled": True},
            {"path": "/Users/producer/Music/FL Studio packs", "label": "FL Studio packs", "files": 36047,
             "enabled": True},
        ],
        "defaults": {"tempo": None, "key": None},
        "notes": "",
        "plugins": [
            {"role": r, "label": l, "name": picks[r]["name"], "vendor": picks[r]["vendor"], "format": "AUv2",
             "uri": picks[r]["uri"], "source": "chosen"}
            for r, l in ROLES
        ],
    }


def write(name, value, indent):
    with open(os.path.join(DATA, name), "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=indent)
        f.write("\n")


def main():
    os.makedirs(DATA, exist_ok=True)
    cat = catalogue()
    write("profile.json", default_profile(), 2)
    write("devices.json", devices(), 2)
    write("demo-profile.json", demo_profile(cat), 2)
    write("plugins.json", cat, 1)


if __name__ == "__main__":
    main()
