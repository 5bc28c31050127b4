#!/usr/bin/env python3
"""Writes the product's two settings trees as XML text into product/resources/:
ProductDefinition.xml (identity, counts, switches, colours, the editor's control list) and
DefaultState.xml (the modular host's chain of catalogue modules and its multi-parameters).
The build turns both into the compressed binary tree form that Cadmira.so embeds. Run it after
changing the tables below and check the two files in."""

import base64
import math
import os
import struct
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "product", "resources")

ELEMENTS = ["DOVI", "AIR", "EARTH", "WATER", "AETHER"]


def definition():
    root = ET.Element("plugin", {
        "name": "Cadmira", "company": "Cadmira Audio", "www": "https://cadmira.example/",
        "wwwhelp": "https://cadmira.example/manual/", "email": "support@cadmira.example",
        "publicmulti": "119", "multi": "138", "mod": "0", "midi": "0", "sidechain": "0",
        "smartinterpolation": "256", "presetfolders": "1", "disabledalpha": "63",
        "CeilingParam": "Limiter 1 - Ceiling", "BriskReverbAutomateTaps": "1",
        "BriskReverbModulators": "6", "color0": "666666FF", "color1": "CCCCCCFF",
        "color2": "333333FF", "color3": "999999FF"})

    def control(**keys):
        ET.SubElement(root, "control", {k: str(v) for k, v in keys.items()})

    def label(x, y, width, height, w=256):
        """The value of the knob before, shown while it is dragged, centred on the knob's box."""
        h = 44
        control(target="~", followprevctrl=1, font="Roboto", fontheight=24,
                pos=f"{x + (width - w) // 2},{y + (height - h) // 2}", size=f"{w},{h}", sortindex=4,
                static=1, unitsinside=1, unitsinsidecolor="FFFFFF", unitsinsidewhendragging=1)

    def xy(text):
        return tuple(int(v) for v in text.split(","))

    for target, pos, image in [("bypass", "0,0", "bypass"), ("a", "96,0", "a"), ("b", "120,0", "b"),
                               ("copyab", "144,0", "copy"), ("undo", "216,0", "undo"),
                               ("redo", "288,0", "redo"), ("presetprev", "384,0", "L")]:
        control(target=target, pos=pos, image=image)
    control(target="presets", pos="414,0", size="370,48", font="roboto", fontheight=24, color="FFFFFF")
    control(target="presetnext", pos="792,0", image="R")
    control(target=21, type="switch", pos="880,0", image="limit", count=2)
    control(target=119, type="switch", pos="984,0", image="oversampling", count=4, clickswitch=0)
    control(target="www", pos="936,72", image="logo")
    control(target=1, type="switch", pos="528,480", image="RANDOM", count=2)
    pictures = [("DOVI", "0,168"), ("AIR", "576,120"), ("EARTH", "96,528"), ("WATER", "528,528"),
                ("AETHER", "288,0")]
    # The element pictures lie under every button, each element's own ones too: sort index -1
    # takes them below the controls of index 0 whatever their place in the list (the sort keeps
    # their order among themselves).
    for number, (element, pos) in enumerate(pictures, start=129):
        control(target=number, type="image", pos=pos, image=f"neuro{element}_lossless", static=1, sortindex=-1)
    per_element = [("DOVI", (2, "408,600"), (3, "96,600"), "0,168", 4, (25, "216,624")),
                   ("AIR", (5, "696,384"), (6, "960,192"), "576,120", 7, (26, "816,240")),
                   ("EARTH", (8, "576,720"), (9, "432,984"), "96,528", 10, (27, "552,912")),
                   ("WATER", (11, "744,600"), (12, "1032,792"), "528,528", 13, (28, "960,672")),
                   ("AETHER", (14, "456,384"), (15, "384,72"), "288,0", 16, (29, "358,192"))]
    for element, rnd, enable, picture, mix, lock in per_element:
        control(target=rnd[0], type="switch", pos=rnd[1], image=f"rnd{element}", count=2)
        control(target=enable[0], type="switch", pos=enable[1], image=f"bp{element}", count=2)
        control(target=mix, type="image", pos=picture, image=f"symbol{element}_lossless", static=1,
                sortindex=-1)
        # The Mix ring (200 x 200) on the middle of the element's disc (frames of 624 x 624).
        px, py = xy(picture)
        knob = (px + 312 - 100, py + 312 - 100)
        control(target=mix, pos=f"{knob[0]},{knob[1]}", size="200,200", image="symboltrans")
        label(knob[0], knob[1], 200, 200)
        control(target=lock[0], type="switch", pos=lock[1], image=f"lock{element}", count=2)
    control(target=17, type="order", pos="360,1080", size="480,120", image="order", count=5,
            enableparams="3,6,9,12,15")
    for target, pos in [(18, "48,1128"), (19, "936,1128")]:
        control(target="~", type="image", pos=pos, image="meterbg", static=1)
        # The lit bar under the slider takes the presses on it (the first control at a point
        # does), so it drags along the bar as the slider does.
        control(target=target, pos=pos, image="meterbg", imagehighlight="meter", verticaldragging=0)
        label(*xy(pos), 216, 24)
        # Horizontal: the handle runs along the 216 pixels of the bar ("width"; a vertical slider
        # would be as wide as its handle), and horizontal mouse movement drags it.
        control(target=target, type="slider", pos=pos, image="slider", height=24, width=216, vertical=0,
                verticaldragging=0)
    for target, pos in [(20, "936,952"), (22, "48,952"), (23, "168,952"), (24, "1056,952")]:
        control(target=target, pos=pos, image="knob_small", imagerotated="knob_handle_small", baseangle=45)
        label(*xy(pos), 96, 96, w=144)
    for target, pos, background, meter in [(120, "882,40", "meterbgLIMIT", "meterLIMIT"),
                                           (121, "48,1176", "meterbg", "meter"),
                                           (122, "936,1176", "meterbg", "meter")]:
        control(target="~", type="image", pos=pos, image=background, static=1, vertical=1, hideonbypass=1)
        control(target=target, pos=pos, image=background, imagehighlight=meter, static=1, vertical=1,
                hideonbypass=1)
    # Disabled entries: never read.
    for n in range(6):
        ET.SubElement(root, "controldisabled", {"target": str(30 + n), "pos": "0,0"})
    return root


def plugin(parent, x, y, name, full_name, enabled=True, inputs=None, outputs=None, settings=None, children=None):
    keys = {"X": str(x), "Y": str(y), "Name": name, "FullName": full_name}
    if not enabled:
        keys["Enabled"] = "0"
    if inputs is not None:
        keys["InputCount"] = str(len(inputs))
        for i, bus in enumerate(inputs):
            keys[f"InputIndex{i}"] = str(bus)
    if outputs is not None:
        keys["OutputCount"] = str(len(outputs))
        for i, bus in enumerate(outputs):
            keys[f"OutputIndex{i}"] = str(bus)
    item = ET.SubElement(parent, "Plugin", keys)
    if settings or children:
        module_settings(item, settings or {}, children or [])
    return item


def module_settings(item, settings, children):
    """A module's own settings: "#" + store key in the parameter's units, other keys as given,
    and its sub-elements (name, keys) or (name, keys, their own sub-elements)."""
    keys = {"#": "1"}
    for key, value in settings.items():
        keys[key] = fmt(value)
    element = ET.SubElement(item, "PluginSettings", keys)
    for name, child, *grandchildren in children:
        sub = ET.SubElement(element, name, {key: fmt(value) for key, value in child.items()})
        for grandchild, grandkeys in (grandchildren[0] if grandchildren else []):
            ET.SubElement(sub, grandchild, {key: fmt(value) for key, value in grandkeys.items()})


def fmt(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float):
        return repr(round(value, 10))
    return str(value)


# ---- Normalized positions of the targets' controls (what links and banks hold)

def lin(value, low, high):
    return (value - low) / (high - low)


def db24(db):
    """A gain of -24 to +24 dB."""
    return lin(db, -24.0, 24.0)


def level(db):
    """A level control whose position is the square root of the amplitude ("silence" at 0)."""
    return math.sqrt(10.0 ** (db / 20.0))


def freq(hz):
    """A frequency on the 20 Hz to 20 kHz logarithmic scale."""
    return math.log10(hz / 20.0) / 3.0


def rate(hz):
    """An LFO rate on the 0.01 Hz to 100 Hz logarithmic scale."""
    return math.log10(hz / 0.01) / 4.0


def fourth(value, maximum, minimum=0.0):
    """A time whose position is the fourth root of its share of the range."""
    return ((value - minimum) / (maximum - minimum)) ** 0.25


def choice(index, count):
    return index / (count - 1)


# ---- The elements: their modules, the settings that differ from the modules' defaults, and
# the hidden macros that the element's randomiser drives (name, default, links of (target below
# the element, low, high)).

REVERBS = range(1, 6)
# The five reverbs of AIR, from a small room to a long hall: early-reflection modes, lengths and
# late decays of their own.
AIR_REVERBS = {
    1: {"#ModeE1": "Direct", "#LengthE1": 0.03, "#DecayE1": -12.0, "#DryWet": 0.3, "#Predelay": 0.004},
    2: {"#ModeE1": "Diffuser", "#LengthE1": 0.06, "#DecayE1": -9.0, "#DryWet": 0.35, "#Predelay": 0.008},
    3: {"#ModeE1": "Reverb 1", "#LengthE1": 0.12, "#DecayE1": -6.0, "#DryWet": 0.35, "#Predelay": 0.015},
    4: {"#ModeE1": "Diffuser", "#LengthE1": 0.2, "#DecayE1": -4.0, "#DryWet": 0.4, "#Predelay": 0.02},
    5: {"#ModeE1": "Reverb 1", "#LengthE1": 0.35, "#DecayE1": -3.0, "#DryWet": 0.4, "#Predelay": 0.03},
}
AIR_LENGTHS = {1: (0.01, 0.06), 2: (0.02, 0.1), 3: (0.04, 0.16), 4: (0.06, 0.25), 5: (0.1, 0.4)}

ELEMENT_MODULES = {
    "DOVI": [("BriskAmpEx", "BriskAmpEx 1", False, None),
             ("VolPan", "Volume & Panorama 1", False, None),
             ("Ratio", "Ratio 1", False, {"#Mode": "Linear"}),
             ("WaveFolder", "WaveFolder 1", False, {"#Character": 1.0}),
             ("Saturator", "Saturator 1", True, None)],
    "AIR": [("Delay", "Delay 1", True, {"#MaxFrequency": 6000.0})]
           + [("BriskReverb", f"BriskReverb {n}", False, AIR_REVERBS[n]) for n in REVERBS],
    "EARTH": [("Chorus", "Chorus 1", True, {"#gain": 0.0}),
              ("DynamicsEq", "DynamicEq 1", True, None),
              ("DoubleTracker", "DoubleTracker 1", True, None),
              ("DynamicsMB", "DynamicsMB 1", True, None)],
    "WATER": [("Tremolo", "Tremolo 1", True, None), ("Flanger", "Flanger 1", True, None),
              ("Phaser", "Phaser 1", True, None), ("Sweeper", "Sweeper 1", True, None),
              ("Vibrato", "Vibrato 1", True, None)],
    "AETHER": [("Gatestep", "Gatestep 1", True, None), ("Granular", "Granular 1", False, None),
               ("BriskReverb", "BriskReverb 1", True, {"#ModeE1": "Reverb 1", "#LengthE1": 0.25, "#DecayE1": -3.0})],
}
# Sub-elements of a module's settings. The gate sequencer's sequences are stored as "SEQ" + the
# kind (0 time, 1 volume, 2 filter) + the sequence's number, with its name under "Name" + the same
# suffix. Its time sequence 28, "Reverse": one line over the four beats from 0 down to 8 beats back
# (the envelope's compact form 2: the top of its range, then the bottom), so the read position
# runs backwards through the bar before.
REVERSE_SEQUENCE = 27
# Its gates: volume sequences 1 to 8, the ones "aegs" picks, from plain chops to syncopated
# patterns. A pattern's steps share the four beats ("x" open, "." closed); each level holds until
# the next change (a point per change, each starting a "Stairs" segment of one stair).
GATE_PATTERNS = [
    ("Gate 8", "x.x.x.x.x.x.x.x."),
    ("Gate 4", "xx..xx..xx..xx.."),
    ("Off-beat 8", "..xx..xx..xx..xx"),
    ("Gate 8 triplet", "x." * 12),
    ("Syncopation 3-3-2", "xx.xx.x.xx.xx.x."),
    ("Trance gate 1", "x.xx.xx.x.xx.xx."),
    ("Trance gate 2", "xxx.x.xxx.x.x.x."),
    ("Gate 16", "x." * 16),
]
SEQUENCE_BEATS = 4
# Point flags: the first point is fixed in X, as a new sequence's; every point keeps the default
# curve flags (both sides locked, proportional zones, whole periods).
FIRST_POINT_FLAGS = -115  # 0x8D as the stored signed byte
POINT_FLAGS = -116        # 0x8C


def gate_points(pattern):
    levels = [1.0 if step == "x" else 0.0 for step in pattern]
    width = SEQUENCE_BEATS / len(levels)
    points = []
    for k, level in enumerate(levels):
        if k == 0 or level != levels[k - 1]:
            points.append((k * width, level))
    points.append((float(SEQUENCE_BEATS), levels[-1]))
    stored = []
    for k, (x, y) in enumerate(points):
        keys = {}
        if x:
            keys["x"] = x
        if y:
            keys["y"] = y
        keys["Type"] = "Stairs"
        keys["FlagsB"] = FIRST_POINT_FLAGS if k == 0 else POINT_FLAGS
        stored.append(("Point", keys))
    return stored


def gate_sequences():
    sequences = [(f"SEQ0{REVERSE_SEQUENCE + 1}", {"ENVPRESET": 2, f"Name0{REVERSE_SEQUENCE + 1}": "Reverse"})]
    for number, (name, pattern) in enumerate(GATE_PATTERNS, start=1):
        suffix = f"1{number}"
        sequences.append((f"SEQ{suffix}", {"SnapToGridX": 1, "SnapToGridY": 1, f"Name{suffix}": name},
                          gate_points(pattern)))
    return sequences


ELEMENT_MODULE_CHILDREN = {
    ("AETHER", "Gatestep 1"): gate_sequences(),
}

MACROS = {
    "DOVI": [
        ("fsd", 0.35, [("Saturator 1 - Input", db24(0), db24(18)), ("Saturator 1 - Output", db24(0), db24(-9))]),
        ("fsm", 0.0, [("Saturator 1 - Mode", 0.0, choice(3, 10))]),
        ("fsa", 0.6, [("Saturator 1 - Analog", 0.0, 0.5)]),
        ("fsh", 0.0, [("Saturator 1 - Harmonics - 2nd", 0.5, 0.7)]),
        ("fsw", 1.0, [("Saturator 1 - Dry/Wet", 0.5, 1.0)]),
        ("fst", 0.0, [("Saturator 1 - Threshold", 0.0, 0.5)]),
        ("fwd", 0.4, [("WaveFolder 1 - Drive", 24 / 104, 48 / 104)]),
        ("fwc", 0.5, [("WaveFolder 1 - Character", 0.25, 0.75)]),
        ("fws", 0.5, [("WaveFolder 1 - Symmetry", 0.35, 0.65)]),
        ("fwl", 0.5, [("WaveFolder 1 - Post LP", freq(3000), 1.0)]),
        ("fwm", 0.6, [("WaveFolder 1 - Dry/Wet", 0.4, 1.0)]),
        ("fad", 0.4, [("BriskAmpEx 1 - Stage 1 - Input", 0.5, 0.75), ("BriskAmpEx 1 - Stage 1 - Output", 0.5, 0.35)]),
        ("fal", 0.5, [("BriskAmpEx 1 - Stage 1 - LP", freq(4000), 1.0)]),
        ("fah", 0.3, [("BriskAmpEx 1 - Stage 1 - HP", 0.0, freq(150))]),
        ("fho", 0.5, [("BriskAmpEx 1 - Stage 1 - Peak gain 1", lin(-6, -40, 40), lin(6, -40, 40))]),
        ("fvw", 0.5, [("Volume & Panorama 1 - Widening", lin(0, -100, 200), lin(100, -100, 200))]),
        ("frr", 0.6, [("Ratio 1 - Ratio", 0.2, 0.8)]),
    ],
    "AIR": [
        ("adt", 0.5, [("Delay 1 - Tap 1 - Delay", fourth(0.06, 10), fourth(0.45, 10))]),
        ("adg1", 0.5, [("Delay 1 - Tap 1 - Gain", level(-18), level(-6))]),
        ("adf", 0.4, [("Delay 1 - Tap 1 - Feedback", level(-30), level(-8))]),
        ("adp", 0.5, [("Delay 1 - Tap 1 - Mode", 0.0, 1.0)]),
        ("ada", 0.0, [("Delay 1 - Tap 1 - Algorithm", 0.0, 1.0)]),
        ("adw", 0.3, [("Delay 1 - Tap 1 - Right", 0.5, 0.575)]),
        ("adsh", 0.5, [("Delay 1 - Tap 1 - Shuffle", 0.45, 0.55)]),
        ("adl", 0.6, [("Delay 1 - Max", freq(2000), 1.0)]),
        ("ads", 0.2, [("Delay 1 - Saturation", 0.0, 0.3)]),
        ("ad2", 0.0, [("Delay 1 - Tap 2 - Tap 2", 0.0, 1.0)]),
        ("arw", 0.5, [(f"BriskReverb {n} - Globals - Dry/Wet", 0.2, 0.6) for n in REVERBS]),
        ("arp", 0.3, [(f"BriskReverb {n} - Globals - Predelay", 0.0, fourth(0.04, 1.0)) for n in REVERBS]),
        ("are", 0.5, [(f"BriskReverb {n} - Globals - Early/late", 0.2, 0.8) for n in REVERBS]),
        ("arl", 0.5, [(f"BriskReverb {n} - Early reflections 1 - Length", fourth(AIR_LENGTHS[n][0] * 1000, 1000, 1),
                       fourth(AIR_LENGTHS[n][1] * 1000, 1000, 1)) for n in REVERBS]),
        ("ard", 0.5, [(f"BriskReverb {n} - Early reflections 1 - Decay", lin(-20, -60, 60), 0.5) for n in REVERBS]),
        ("arv", 0.5, [(f"BriskReverb {n} - Globals - Widening", 1 / 3, 2 / 3) for n in REVERBS]),
        ("arc", 0.5, [(f"BriskReverb {n} - Early reflections 1 - Complexity", 9 / 63, 39 / 63) for n in REVERBS]),
    ],
    "EARTH": [
        ("ecr", 0.5, [("Chorus 1 - Main parameters - Rate", rate(0.1), rate(1.5))]),
        ("ecd", 0.5, [("Chorus 1 - Main parameters - Range", fourth(2 - 0.1, 99.9), fourth(12 - 0.1, 99.9))]),
        ("ecy", 0.5, [("Chorus 1 - Main parameters - Delay", fourth(3, 500), fourth(15, 500))]),
        ("ecv", 0.3, [("Chorus 1 - Main parameters - Voices", 1 / 9, 4 / 9)]),
        ("ecw", 0.4, [("Chorus 1 - Main parameters - Dry/Wet", 0.2, 0.5)]),
        ("ecf", 0.4, [("Chorus 1 - Main parameters - Feedback", 0.4, 0.65)]),
        ("ecs", 0.8, [("Chorus 1 - Main parameters - Spread", 0.5, 1.0)]),
        ("edt", 0.2, [("DynamicEq 1 - Saturation", 0.0, 0.3)]),
        ("edo", 1.0, [("DynamicEq 1 - Dry/Wet", 0.5, 1.0)]),
        ("etw", 0.4, [("DoubleTracker 1 - Dry/Wet", 0.2, 0.7)]),
        ("ets", 0.5, [("DoubleTracker 1 - Space", 0.2, 0.8)]),
        ("etf", 0.5, [("DoubleTracker 1 - Focus", 0.0, freq(300))]),
        ("ett", 0.2, [("DoubleTracker 1 - Saturation", 0.0, 0.25)]),
        ("emi", 0.4, [("DynamicsMB 1 - Input", db24(0), db24(6)), ("DynamicsMB 1 - Output", db24(0), db24(-4))]),
        ("emw", 1.0, [("DynamicsMB 1 - Dry/Wet", 0.5, 1.0)]),
        ("eml", 0.5, [("DynamicsMB 1 - Band gain 1", db24(-3), db24(3))]),
        ("emh", 0.5, [("DynamicsMB 1 - Band gain 3", db24(-3), db24(3))]),
    ],
    "WATER": [
        ("wtr", 0.5, [("Tremolo 1 - Rate", rate(1), rate(8))]),
        ("wtd", 0.4, [("Tremolo 1 - Depth", 0.1, 0.6)]),
        ("wtw", 0.5, [("Tremolo 1 - Width", 0.5, 0.75)]),
        ("wfr", 0.5, [("Flanger 1 - Rate", rate(0.05), rate(0.5))]),
        ("wfd", 0.5, [("Flanger 1 - Depth", 0.55, 0.75)]),
        ("wff", 0.5, [("Flanger 1 - Feedback", 0.3, 0.75)]),
        ("wfg", 0.5, [("Flanger 1 - Range", math.sqrt(0.05), math.sqrt(0.3))]),
        ("wpr", 0.5, [("Phaser 1 - Rate", rate(0.1), rate(2))]),
        ("wpw", 0.5, [("Phaser 1 - Dry/Wet", 0.2, 0.6)]),
        ("wpf", 0.5, [("Phaser 1 - Feedback", level(-24), level(-3))]),
        ("wpm", 0.5, [("Phaser 1 - Min", freq(200), freq(800))]),
        ("wpx", 0.5, [("Phaser 1 - Max", freq(1500), freq(6000))]),
        ("wsr", 0.5, [("Sweeper 1 - LFO - Rate", rate(0.2), rate(3))]),
        ("wsw", 0.5, [("Sweeper 1 - Globals - Dry/Wet", 0.3, 0.8)]),
        ("wvd", 0.3, [("Vibrato 1 - Depth", 0.03, 0.25)]),
        ("wvr", 0.5, [("Vibrato 1 - Rate", rate(2), rate(7))]),
        ("wvt", 0.0, [("Vibrato 1 - Tremolo", 0.0, 0.3)]),
    ],
    "AETHER": [
        ("aegw", 0.6, [("Gatestep 1 - General - Dry/Wet", 0.3, 1.0)]),
        # At its default a closed step closes the sequencer's wet signal fully, so that the gate
        # is heard at AETHER's own 40 %.
        ("aegd", 1.0, [("Gatestep 1 - Volume - Depth", 0.3, 1.0)]),
        ("aegs", 0.0, [("Gatestep 1 - Sequence (volume)", 0.0, (len(GATE_PATTERNS) - 1) / 35)]),
        ("aega", 0.2, [("Gatestep 1 - Volume - Attack", 0.01, 0.2)]),
        ("aegr", 0.3, [("Gatestep 1 - Volume - Release", 0.05, 0.6)]),
        ("aegf", 0.0, [("Gatestep 1 - Filter - Filter", 0.0, 1.0)]),
        ("aegl", 0.5, [("Gatestep 1 - Filter - Low-pass", freq(800), freq(8000))]),
        ("aegx", 0.0, [("Gatestep 1 - General - Shuffle", 0.5, 0.575)]),
        ("aenw", 0.5, [("Granular 1 - Dry/Wet", 0.2, 0.6)]),
        ("aens", 0.5, [("Granular 1 - Grain size", math.sqrt(29 / 9999), math.sqrt(199 / 9999))]),
        ("aenp", 0.0, [("Granular 1 - Voice 1 - Pitch", 0.5, 0.75)]),
        ("aenr", 0.0, [("Granular 1 - Voice 1 - Pitch random", 0.0, 0.25)]),
        ("aerw", 0.5, [("BriskReverb 1 - Globals - Dry/Wet", 0.2, 0.6)]),
        ("aerp", 0.3, [("BriskReverb 1 - Globals - Predelay", 0.0, fourth(0.06, 1.0))]),
        ("aere", 0.5, [("BriskReverb 1 - Globals - Early/late", 0.3, 0.9)]),
        ("aerv", 0.5, [("BriskReverb 1 - Globals - Widening", 1 / 3, 5 / 6)]),
    ],
}
# Macros whose targets take only a few positions.
STEPPED_MACROS = {"fsm": 4, "adp": 3, "ada": 2, "ad2": 2, "aegf": 2, "aenp": 2}

# The selectors: which of the element's modules each bank enables (bank 0 is the default state).
# The modules run in the element's list order whatever the order here. DOVI's eighth bank is the
# parallel blend: the Ratio mixes the element's dry signal with what the amp stage before it made
# ("frr"), and the saturator drives the blend.
SELECTORS = {
    "DOVI": ("fsel", ["Saturator 1", "WaveFolder 1", "BriskAmpEx 1", "Volume & Panorama 1", "Ratio 1"],
             [[0], [0, 1], [2], [2, 0], [1], [0, 3], [2, 1], [2, 4, 0], [2, 0, 3], [1, 3]]),
    "AIR": ("asel", ["Delay 1"] + [f"BriskReverb {n}" for n in REVERBS],
            [[0], [1], [0, 1], [2], [0, 2], [3], [0, 3], [4], [0, 4], [5], [0, 5], [0, 1, 4], [2, 5], [0, 3, 5]]),
    "EARTH": ("esel", ["Chorus 1", "DynamicEq 1", "DoubleTracker 1", "DynamicsMB 1"],
              [[0, 1, 2, 3], [0], [1], [2], [3], [0, 3], [2, 3], [0, 1], [1, 2], [0, 2, 3], [1, 3]]),
    "WATER": ("wsel", ["Tremolo 1", "Flanger 1", "Phaser 1", "Sweeper 1", "Vibrato 1"],
              [[0, 1, 2, 3, 4]] + [[k] for k in range(5)]
              + [[a, b] for a in range(5) for b in range(a + 1, 5)]
              + [[0, 2, 4], [1, 2, 3], [0, 1, 4], [1, 3, 4], [0, 2, 3], [2, 3, 4], [0, 1, 2], [0, 3, 4]]),
    "AETHER": ("aesel", ["Gatestep 1", "Granular 1", "BriskReverb 1"],
               [[0, 2], [0], [1], [2], [0, 1], [1, 2], [0, 1, 2], [1], [0]]),
}
# Settings that a selector's banks give its modules besides which of them run: (target below the
# element, the value in every other bank, {bank: value}). AETHER's last two banks are the granular
# and gate banks again with settings of their own: a second grain voice an octave up, and the gate
# sequencer playing the bar before backwards.
BANK_SETTINGS = {
    "AETHER": [("Granular 1 - Voice 2 - Voice 2", 0.0, {7: 1.0}),
               ("Granular 1 - Voice 2 - Pitch", lin(0, -24, 24), {7: lin(12, -24, 24)}),
               ("Gatestep 1 - Sequence (time)", 0.0, {8: choice(REVERSE_SEQUENCE, 36)})],
}
# Which elements play, and how much of each, at the default state.
ELEMENT_DEFAULTS = {"DOVI": (1, 0.5), "AIR": (1, 0.35), "EARTH": (1, 0.4), "WATER": (0, 0.5), "AETHER": (0, 0.4)}

CEILING_DB = -0.3
LIMITER = {"#character": "Clean", "#attack": 0.0, "#release": 0.05, "#LookAheadRatio": 0.6, "#peakhold": 0.005,
           "#ceiling": CEILING_DB, "AttackMode": "Fast", "ReleaseMode": "Fast"}
GAIN_DB = 3.0
OUT_MARGIN_DB = -0.02
# The element and global mixes blend linearly, so a half mix of correlated signals keeps the level.
LINEAR_MIX = {"#Mode": "Linear"}


def container(parent, element):
    """One element's ModularEx: a dry tap, its modules, then the dry/processed mix."""
    settings = ET.SubElement(parent, "PluginSettings", {"#": "1"})
    plugins = ET.SubElement(settings, "Plugins")
    plugin(plugins, 0, 0, "VolPan", "Dry", inputs=[0], outputs=[5])
    modules = ELEMENT_MODULES[element]
    for column, (name, full_name, enabled, keys) in enumerate(modules, start=1):
        inputs = [5, 0] if name == "Ratio" else None
        plugin(plugins, 0, column, name, full_name, enabled, inputs=inputs, settings=keys,
               children=ELEMENT_MODULE_CHILDREN.get((element, full_name)))
    plugin(plugins, 0, len(modules) + 1, "Ratio", "Mix", inputs=[5, 0], settings=LINEAR_MIX)


class MultiParameters:
    """The 138 multi-parameters, numbered from 1 as the editor's targets count them."""

    def __init__(self, root):
        self.element = ET.SubElement(root, "MultiParameters")
        self.items = {}

    def add(self, number, name, mode="Normal", value=None, group=None, **keys):
        # No host-visible range parameters for the links: the product's controls are the host's.
        attributes = {"Name": name, "Mode": mode, "ParameterRangesEnabled": "0"}
        if group:
            attributes["Group"] = group
        if value is not None:
            attributes["DefaultValue"] = fmt(float(value))
            attributes["Value"] = fmt(float(value))
        # Switches, triggers, banks and meters follow at once; knobs glide briefly.
        attributes["Speed"] = "0" if mode != "Normal" else "0.05"
        for key, item in keys.items():
            attributes[key] = fmt(item)
        self.items[number] = ET.Element(f"MultiParameter{number - 1}", attributes)
        return self.items[number]

    def link(self, number, target, low=0.0, high=1.0, expression=None, banks=None):
        keys = {"ParameterName": target, "Value": fmt(float(low)), "MaxValue": fmt(float(high)), "FullRange": "4"}
        if expression:
            keys["ParameterExpressionEnabled"] = "1"
            keys["ParameterExpression"] = expression
        item = ET.SubElement(self.items[number], "Parameter", keys)
        if banks is not None:
            item.set("Interpolate", "0")
            item.set("ExtRes", "1")
            data = struct.pack(f"<{len(banks)}d", *banks)
            item.text = "$" + base64.b64encode(data).decode("ascii").replace("/", "-")
        return item

    def finish(self):
        assert sorted(self.items) == list(range(1, 139)), sorted(set(range(1, 139)) - set(self.items))
        for number in range(1, 139):
            self.element.append(self.items[number])


def value_parameter(number):
    return f"Param {number}"


def member(number, name):
    return f"MultiParameters - Param {number} - {name}"


def default_state():
    root = ET.Element("ROmnimodsettings", {"Version": "1051136", "EditorSize": "2560,1210"})
    plugins = ET.SubElement(root, "Plugins")
    plugin(plugins, 0, 0, "VolPan", "In")
    plugin(plugins, 0, 1, "VolPan", "Dry", inputs=[0], outputs=[5])
    plugin(plugins, 0, 2, "BandPass", "BandPass 1",
           settings={"#HPEnable": 1, "#LPEnable": 1})
    order = plugin(plugins, 0, 3, "Order", "Order")
    entries = ET.SubElement(ET.SubElement(order, "PluginSettings", {"#": "1"}), "Plugins")
    for element in ELEMENTS:
        keys = {"Name": "ModularEx", "FullName": element}
        if not ELEMENT_DEFAULTS[element][0]:
            keys["Enabled"] = "0"
        container(ET.SubElement(entries, "Plugin", keys), element)
    plugin(plugins, 0, 4, "VolPan", "Gain", settings={"#Gain": GAIN_DB})
    plugin(plugins, 0, 5, "Ratio", "Mix", inputs=[5, 0], settings=dict(LINEAR_MIX, **{"#Ratio": 1.0}))
    plugin(plugins, 0, 6, "VolPan", "Out")
    plugin(plugins, 0, 7, "Limiter", "Limiter 1", settings=LIMITER)
    # The meter tap after the limiter keeps its peaks a hair (0.02 dB) below the output clamp,
    # so the last rounding of the limiter's gain can never meet the clamp and flatten a peak.
    plugin(plugins, 0, 8, "VolPan", "Out Meter", settings={"#Gain": OUT_MARGIN_DB})

    mp = MultiParameters(root)
    # Numbers of the element controls: Random, Enable, Mix (public), lock, the hidden randomisers
    # of the mix, the display values and the element triggers.
    first_macro = 30
    macro_numbers = {}
    number = first_macro
    for element in ELEMENTS:
        macro_numbers[element] = list(range(number, number + len(MACROS[element])))
        number += len(MACROS[element])
    selector_numbers = {element: number + k for k, element in enumerate(ELEMENTS)}
    assert selector_numbers["AETHER"] == 118, selector_numbers

    mp.add(1, "RANDOM", "Trigger", 0.0, ControlsMPs=True)
    mp.add(17, "Order", value=0.0, StepCount=120)
    mp.link(17, "Order - Order", 0.0, 119 / 479001599)
    for k, element in enumerate(ELEMENTS):
        title = element.title()
        random, enable, mix = 2 + 3 * k, 3 + 3 * k, 4 + 3 * k
        lock, mix_randomiser, picture, trigger = 25 + k, 124 + k, 129 + k, 134 + k
        on, amount = ELEMENT_DEFAULTS[element]
        mp.add(random, "Random", "Trigger", 0.0, group=element, ControlsMPs=True)
        mp.link(random, value_parameter(trigger))
        mp.link(random, value_parameter(mix_randomiser))
        mp.link(1, value_parameter(trigger))
        mp.link(1, value_parameter(mix_randomiser))

        # Enable: the container, and whether the element's lock, picture and randomisers act; a
        # locked element's randomisers stay off whatever Enable says, and the other way round.
        mp.add(enable, "Enable", "Switch", on, group=element, ControlsMPs=True)
        mp.link(enable, f"Order - {element} - Enabled")
        mp.link(enable, member(lock, "Enabled"))
        mp.link(enable, member(picture, "Enabled"))
        for randomiser in (trigger, mix_randomiser):
            mp.link(enable, member(randomiser, "Enabled"), expression=f"x*(1-mp{lock})")

        mp.add(mix, "Mix", value=amount, group=element)
        mp.link(mix, f"Order - {element} - Mix - Ratio")

        mp.add(lock, f"Lock {title}", "Switch", 0.0, ControlsMPs=True)
        for randomiser in (trigger, mix_randomiser):
            mp.link(lock, member(randomiser, "Enabled"), expression=f"(1-x)*mp{enable}")

        mp.add(mix_randomiser, f"Mix {title}", "Trigger", 0.0, Randomizer=True)
        mp.link(mix_randomiser, value_parameter(mix), 0.2, 0.8)
        mp.add(picture, f"Rand {title}", value=0.0)
        mp.add(trigger, f"Trig {title}", "Trigger", 0.0, Randomizer=True)
        mp.link(trigger, value_parameter(picture))
        for macro in macro_numbers[element]:
            mp.link(trigger, value_parameter(macro))
        mp.link(trigger, value_parameter(selector_numbers[element]))

        for macro, (name, default, links) in zip(macro_numbers[element], MACROS[element]):
            keys = {"StepCount": STEPPED_MACROS[name]} if name in STEPPED_MACROS else {}
            mp.add(macro, name, value=default, **keys)
            for target, low, high in links:
                mp.link(macro, f"Order - {element} - {target}", low, high)

        name, modules, banks = SELECTORS[element]
        selector = selector_numbers[element]
        mp.add(selector, name, "Banks", 0.0, BankCount=len(banks), ValueMode="By bank number")
        for index, module in enumerate(modules):
            mp.link(selector, f"Order - {element} - {module} - Enabled",
                    banks=[1.0 if index in bank else 0.0 for bank in banks])
        for target, usual, values in BANK_SETTINGS.get(element, []):
            mp.link(selector, f"Order - {element} - {target}",
                    banks=[values.get(bank, usual) for bank in range(len(banks))])

    mp.add(123, "Rand Order", "Trigger", 0.0, Randomizer=True)
    mp.link(123, value_parameter(17))
    mp.link(1, value_parameter(123))

    mp.add(18, "In", value=0.5)
    mp.link(18, "In - Output", db24(-12), db24(12))
    mp.add(19, "Out", value=0.5)
    mp.link(19, "Out - Output", db24(-12), db24(12))
    mp.add(20, "Mix", value=1.0)
    mp.link(20, "Mix - Ratio")
    mp.add(21, "Limiter", "Switch", 1.0)
    mp.link(21, "Limiter 1 - Enabled")
    mp.add(22, "HP", value=0.0)
    mp.link(22, "BandPass 1 - High-pass filter - Frequency", 0.0, freq(1000))
    mp.add(23, "LP", value=1.0)
    mp.link(23, "BandPass 1 - Low-pass filter - Frequency", freq(1000), 1.0)
    gain_low, gain_high = db24(-12), db24(12)
    mp.add(24, "Gain", value=(db24(GAIN_DB) - gain_low) / (gain_high - gain_low))
    mp.link(24, "Gain - Output", gain_low, gain_high)

    # Oversampling: one bank per factor 1, 2, 4 and 8 of the modules that oversample; a setting
    # of the machine, not of the sound, so presets leave it alone.
    mp.add(119, "Oversampling", "Banks", 0.0, BankCount=4, ValueMode="By bank number", StorableInPresets=False)
    for element in ["DOVI"]:
        mp.link(119, f"Order - {element} - WaveFolder 1 - Oversampling", banks=[0.0, 0.1, 0.2, 0.3])

    # The limiter lists no gain-reduction meter of its own: "Meter GR" has nothing to read yet
    # and stays at 0, no reduction. Every meter starts empty: nothing has been measured.
    mp.add(120, "Meter GR", "Meter", 0.0)
    # A meter's links carry bank values like a selector's (four banks, unused).
    mp.add(121, "Meter In", "Meter", 0.0)
    mp.link(121, "In - Meters - In", banks=[0.5] * 4)
    mp.add(122, "Meter Out", "Meter", 0.0)
    mp.link(122, "Out Meter - Meters - Out", banks=[0.5] * 4)
    mp.finish()

    ET.SubElement(ET.SubElement(root, "Controllers"), "Controller0")
    for name in ["ActivePreset", "Arp", "Meters2"]:
        ET.SubElement(root, name)
    return root


for tree, file_name in [(definition(), "ProductDefinition.xml"), (default_state(), "DefaultState.xml")]:
    ET.indent(tree)
    with open(os.path.join(OUT, file_name), "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(tree, encoding="unicode") + "\n")
