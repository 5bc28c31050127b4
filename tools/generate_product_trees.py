#!/usr/bin/env python3
"""Writes the product's two settings trees as XML text into product/resources/:
ProductDefinition.xml (identity, counts, switches, colours, the editor's control list) and
DefaultState.xml (the modular host's chain of catalogue modules and its multi-parameters).
The build turns both into the compressed binary tree form that Cadmira.so embeds. Run it after
changing the tables below and check the two files in."""

import os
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

    def label():
        control(target="~", followprevctrl=1, font="Roboto", fontheight=24, pos="30,200", size="256,44",
                sortindex=4, static=1, unitsinside=1, unitsinsidecolor="FFFFFF", unitsinsidewhendragging=1)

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
    for number, (element, pos) in enumerate(pictures, start=129):
        control(target=number, type="image", pos=pos, image=f"neuro{element}_lossless", static=1)
    per_element = [("DOVI", (2, "408,600"), (3, "96,600"), "0,168", "172,312", 4, (25, "216,624")),
                   ("AIR", (5, "696,384"), (6, "960,192"), "576,120", "830,316", 7, (26, "816,240")),
                   ("EARTH", (8, "576,720"), (9, "432,984"), "96,528", "285,756", 10, (27, "552,912")),
                   ("WATER", (11, "744,600"), (12, "1032,792"), "528,528", "714,756", 13, (28, "960,672")),
                   ("AETHER", (14, "456,384"), (15, "384,72"), "288,0", "520,130", 16, (29, "358,192"))]
    for element, rnd, enable, picture, knob, mix, lock in per_element:
        control(target=rnd[0], type="switch", pos=rnd[1], image=f"rnd{element}", count=2)
        control(target=enable[0], type="switch", pos=enable[1], image=f"bp{element}", count=2)
        control(target=mix, type="image", pos=picture, image=f"symbol{element}_lossless", static=1)
        control(target=mix, pos=knob, size="200,200", image="symboltrans")
        label()
        control(target=lock[0], type="switch", pos=lock[1], image=f"lock{element}", count=2)
    control(target=17, type="order", pos="360,1080", size="480,120", image="order", count=5,
            enableparams="3,6,9,12,15")
    for target, pos in [(18, "48,1128"), (19, "936,1128")]:
        control(target="~", type="image", pos=pos, image="meterbg", static=1)
        control(target=target, pos=pos, image="meterbg", imagehighlight="meter")
        label()
        control(target=target, type="slider", pos=pos, image="slider", height=24, width=216)
    for target, pos in [(20, "936,952"), (22, "48,952"), (23, "168,952"), (24, "1056,952")]:
        control(target=target, pos=pos, image="knob_small", imagerotated="knob_handle_small", baseangle=45)
        label()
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


def plugin(parent, x, y, name, full_name, enabled=True, inputs=None, outputs=None):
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
    return ET.SubElement(parent, "Plugin", keys)


def container(parent, element, modules):
    """One element's ModularEx: a dry tap, its modules, then the dry/processed mix."""
    settings = ET.SubElement(parent, "PluginSettings")
    plugins = ET.SubElement(settings, "Plugins")
    plugin(plugins, 0, 0, "VolPan", "Dry", inputs=[0], outputs=[5])
    for column, (name, full_name, enabled) in enumerate(modules, start=1):
        plugin(plugins, 0, column, name, full_name, enabled)
    plugin(plugins, 0, len(modules) + 1, "Ratio", "Mix", inputs=[5, 0])


def default_state():
    root = ET.Element("ROmnimodsettings", {"Version": "1051136", "EditorSize": "2560,1210"})
    plugins = ET.SubElement(root, "Plugins")
    chain = [("VolPan", "In"), ("VolPan", "Dry"), ("BandPass", "BandPass 1"), ("Order", "Order"),
             ("VolPan", "Gain"), ("Ratio", "Mix"), ("VolPan", "Out"), ("Limiter", "Limiter 1"),
             ("VolPan", "Out Meter")]
    element_modules = {
        "DOVI": [("BriskAmpEx", "BriskAmpEx 1", False), ("VolPan", "Volume & Panorama 1", False),
                 ("Ratio", "Ratio 1", False), ("WaveFolder", "WaveFolder 1", False),
                 ("Saturator", "Saturator 1", True)],
        "AIR": [("Delay", "Delay 1", True)] + [("BriskReverb", f"BriskReverb {n}", False) for n in range(1, 6)],
        "EARTH": [("Chorus", "Chorus 1", True), ("DynamicsEq", "DynamicEq 1", True),
                  ("DoubleTracker", "DoubleTracker 1", True), ("DynamicsMB", "DynamicsMB 1", True)],
        "WATER": [(m, f"{m} 1", True) for m in ["Tremolo", "Flanger", "Phaser", "Sweeper", "Vibrato"]],
        "AETHER": [("Gatestep", "Gatestep 1", True), ("Granular", "Granular 1", False),
                   ("BriskReverb", "BriskReverb 1", True)],
    }
    for column, (name, full_name) in enumerate(chain):
        keys = {}
        if full_name == "Dry":
            item = plugin(plugins, 0, column, name, full_name, inputs=[0], outputs=[5])
        elif full_name == "Mix":
            item = plugin(plugins, 0, column, name, full_name, inputs=[5, 0])
        else:
            item = plugin(plugins, 0, column, name, full_name)
        if name == "Order":
            settings = ET.SubElement(item, "PluginSettings")
            entries = ET.SubElement(settings, "Plugins")
            for element in ELEMENTS:
                slot = ET.SubElement(entries, "Plugin", {"Name": "ModularEx", "FullName": element})
                container(slot, element, element_modules[element])
    names = ["RANDOM"]
    for element in ELEMENTS:
        names += [f"Random {element.title()}", f"Enable {element.title()}", f"Mix {element.title()}"]
    names += ["Order", "In", "Out", "Mix", "Limiter", "HP", "LP", "Gain"]
    names += [f"Lock {e.title()}" for e in ELEMENTS]
    selectors = {"fsel": 10, "asel": 14, "esel": 11, "wsel": 24, "aesel": 9}
    hidden = [f"m{n}" for n in range(30, 114)] + list(selectors)
    names += hidden
    names += ["Oversampling", "Meter GR", "Meter In", "Meter Out", "Rand Order"]
    names += [f"Mix {e.title()}" for e in ELEMENTS]
    names += [f"Rand {e.title()}" for e in ELEMENTS]
    names += [f"Trig {e.title()}" for e in ELEMENTS]
    assert len(names) == 138, len(names)
    multis = ET.SubElement(root, "MultiParameters")
    for k, name in enumerate(names):
        keys = {"Name": name}
        if name in selectors:
            keys.update({"Mode": "3", "BankCount": str(selectors[name])})
        ET.SubElement(multis, f"MultiParameter{k}", keys)
    ET.SubElement(ET.SubElement(root, "Controllers"), "Controller0")
    for name in ["ActivePreset", "Arp", "Meters2"]:
        ET.SubElement(root, name)
    return root


for tree, file_name in [(definition(), "ProductDefinition.xml"), (default_state(), "DefaultState.xml")]:
    ET.indent(tree)
    with open(os.path.join(OUT, file_name), "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(tree, encoding="unicode") + "\n")
