#!/usr/bin/env python3
"""Draws the styles' standard images and packs them into one block that the GUI library embeds:
the 138 standard icons at 13 and at 26 pixels (zlib-compressed "MASK" alpha masks) and the 16
mouse-cursor images (zlib-compressed 32-bit TGA images on a 64 x 64 canvas, drawn round their
hot spots). Everything is drawn here from geometric shapes; the build runs this script.

Block layout (little-endian):
  "RSI1", uint32 icon count (138), uint32 cursor count (16),
  the small icon set: 138 x (uint32 offset, uint32 size),
  the large icon set: 138 x (uint32 offset, uint32 size),
  the cursors: 16 x (int16 hot spot x, int16 hot spot y, uint32 offset, uint32 size),
  then the data; offsets count from the start of the block.

Usage: generate_style_images.py <output file>"""

import math
import os
import re
import struct
import sys
import zlib

# The icons' names, in number order, as the layout language's image keywords spell them.
KEYWORD_TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "library", "gui", "draw",
                              "RGuiKeywordTables.cpp")


def icon_names():
    with open(KEYWORD_TABLES, encoding="utf-8") as source:
        text = source.read()
    block = re.search(r"kContentIconNames\[\d+\]\s*=\s*\{(.*?)\};", text, re.S).group(1)
    return re.findall(r'"([^"]+)"', block)[:138]


ICON_NAMES = icon_names()

# The cursors' hot spots, by cursor number; 14 and 15 share one image.
HOT_SPOTS = [(1, 1), (14, 22), (25, 22), (13, 19), (19, 1), (25, 18), (8, 0), (14, 5),
             (10, 0), (35, 33), (30, 18), (30, 23), (36, 16), (10, 0), (1, 1), (1, 1)]

# ---- Shapes: each has a bounding box and an inside test; a drawing is a list of (shape, add).


class Shape:
    def __init__(self, box, inside):
        self.box = box
        self.inside = inside


def disc(cx, cy, r):
    return Shape((cx - r, cy - r, cx + r, cy + r), lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r)


def ring(cx, cy, r, w):
    inner = max(0.0, r - w)
    return Shape((cx - r, cy - r, cx + r, cy + r),
                 lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r)


def rect(x0, y0, x1, y1):
    return Shape((x0, y0, x1, y1), lambda x, y: x0 <= x <= x1 and y0 <= y <= y1)


def frame(x0, y0, x1, y1, w=1.0):
    return Shape((x0, y0, x1, y1), lambda x, y: x0 <= x <= x1 and y0 <= y <= y1 and not (
        x0 + w < x < x1 - w and y0 + w < y < y1 - w))


def seg(x0, y0, x1, y1, w=1.0):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1e-9
    half = w / 2.0

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= half * half

    return Shape((min(x0, x1) - half, min(y0, y1) - half, max(x0, x1) + half, max(y0, y1) + half), inside)


def poly(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def inside(x, y):
        winding = 0
        for i in range(len(points)):
            ax, ay = points[i]
            bx, by = points[(i + 1) % len(points)]
            if ay <= y < by or by <= y < ay:
                cross = ax + (y - ay) * (bx - ax) / (by - ay)
                if cross > x:
                    winding += 1 if by > ay else -1
        return winding != 0

    return Shape((min(xs), min(ys), max(xs), max(ys)), inside)


def lines(points, w=1.0):
    return [(seg(*points[i], *points[i + 1], w), True) for i in range(len(points) - 1)]


def arc_points(cx, cy, r, start, end, steps=16):
    return [(cx + r * math.cos(math.radians(start + (end - start) * i / steps)),
             cy - r * math.sin(math.radians(start + (end - start) * i / steps))) for i in range(steps + 1)]


def add(*shapes):
    return [(s, True) for s in shapes]


def cut(*shapes):
    return [(s, False) for s in shapes]


def rotate(drawing, quarter_turns, cx=6.5, cy=6.5):
    """The drawing turned clockwise about the centre by quarter turns."""
    out = []
    for shape, on in drawing:
        def inside(x, y, shape=shape):
            for _ in range(quarter_turns % 4):
                x, y = y - cy + cx, cx - x + cy  # the inverse of a clockwise quarter turn
            return shape.inside(x, y)
        out.append((Shape((-100, -100, 100, 100), inside), on))
    return out


def mirror(drawing, cx=6.5):
    return [(Shape((-100, -100, 100, 100), lambda x, y, s=s: s.inside(2 * cx - x, y)), on) for s, on in drawing]


def chevron(w):
    return lines([(4.5, 2.5), (8.5, 6.5), (4.5, 10.5)], w)  # points right


def triangle():
    return add(poly([(4, 2), (10, 6.5), (4, 11)]))  # points right


def arrow_right():
    return add(rect(1.5, 5.5, 8, 7.5), poly([(7, 2.5), (11.5, 6.5), (7, 10.5)]))


def star(r_outer, r_inner):
    points = []
    for i in range(10):
        r = r_outer if i % 2 == 0 else r_inner
        a = math.radians(90 + 36 * i)
        points.append((6.5 + r * math.cos(a), 7 - r * math.sin(a)))
    return poly(points)


def heart(scale):
    points = []
    for i in range(48):
        t = 2 * math.pi * i / 48
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        points.append((6.5 + x * scale, 6.2 - y * scale))
    return poly(points)


def gear(teeth):
    d = add(ring(6.5, 6.5, 4.5, 2.5))
    for i in range(teeth):
        a = 2 * math.pi * i / teeth
        d += add(seg(6.5 + 3.5 * math.cos(a), 6.5 + 3.5 * math.sin(a),
                     6.5 + 5.7 * math.cos(a), 6.5 + 5.7 * math.sin(a), 1.8))
    return d


def magnifier():
    return add(ring(5.5, 5.5, 4, 1.3), seg(8.3, 8.3, 11.5, 11.5, 2))


def folder():
    return add(poly([(1, 3), (5, 3), (6, 4.5), (12, 4.5), (12, 11), (1, 11)]))


def speaker():
    return add(poly([(1, 5), (3.5, 5), (6.5, 2), (6.5, 11), (3.5, 8), (1, 8)]))


def circular_arrow(clockwise):
    d = lines(arc_points(6.5, 6.5, 4, 120, 400), 1.4)
    d += add(poly([(2.8, 1.2), (6.5, 3.6), (2.2, 5.6)]))
    return mirror(d) if clockwise else d


def document():
    return add(frame(2.5, 1, 10.5, 12))


def floppy():
    return add(rect(1.5, 1.5, 11.5, 11.5)) + cut(rect(4, 1.5, 9, 4.5), rect(3.5, 7, 9.5, 11.5))


def icon(name):
    c = 6.5
    table = {
        "right": chevron(2), "rightthin": chevron(1), "righttriangle": triangle(),
        "add": add(rect(5.5, 2, 7.5, 11), rect(2, 5.5, 11, 7.5)),
        "delete": add(seg(3, 3, 10, 10, 2), seg(10, 3, 3, 10, 2)),
        "duplicate": add(frame(1.5, 1.5, 8.5, 8.5), frame(4.5, 4.5, 11.5, 11.5)) + cut(rect(5.6, 5.6, 10.4, 10.4)),
        "report": document() + add(rect(4, 4, 9, 5), rect(4, 6.5, 9, 7.5), rect(4, 9, 7, 10)),
        "list": add(disc(2.5, 3, 1), disc(2.5, 6.5, 1), disc(2.5, 10, 1),
                    rect(5, 2.5, 12, 3.5), rect(5, 6, 12, 7), rect(5, 9.5, 12, 10.5)),
        "eye": add(poly([(0.5, 6.5), (3.5, 3.5), (9.5, 3.5), (12.5, 6.5), (9.5, 9.5), (3.5, 9.5)])) +
        cut(ring(c, c, 3, 1.2)) + add(disc(c, c, 1.6)),
        "rotate-left": circular_arrow(False), "rotate-right": circular_arrow(True),
        "reorder": add(poly([(6.5, 0.5), (10.5, 5), (2.5, 5)]), poly([(6.5, 12.5), (10.5, 8), (2.5, 8)])),
        "sort": add(rect(1, 2, 12, 3.5), rect(1, 5.5, 9, 7), rect(1, 9, 6, 10.5)),
        "sortdown": add(rect(1, 2, 6, 3.5), rect(1, 5.5, 9, 7), rect(1, 9, 12, 10.5)),
        "minus": add(rect(2, 5.5, 11, 7.5)),
        "mul": add(seg(4, 4, 9, 9, 1.6), seg(9, 4, 4, 9, 1.6)),
        "div": add(rect(2, 6, 11, 7), disc(c, 3.3, 1.2), disc(c, 9.7, 1.2)),
        "close": add(seg(3, 3, 10, 10, 1.6), seg(10, 3, 3, 10, 1.6)),
        "maximize": add(frame(2, 2, 11, 11, 1.2), rect(2, 2, 11, 4)),
        "unmaximize": add(frame(1.5, 4.5, 8.5, 11.5, 1.2), rect(4.5, 1.5, 11.5, 2.7), rect(10.3, 1.5, 11.5, 8.5)),
        "minimize": add(rect(2, 9, 11, 11)),
        "help": lines(arc_points(c, 4.8, 2.8, 160, -90, 12) + [(c, 8.6)], 1.6) + add(disc(c, 11, 1.1)),
        "collapse": rotate(chevron(1.6), 3),
        "collapseh": lines([(6, 2.5), (2, 6.5), (6, 10.5)], 1.4) + lines([(11, 2.5), (7, 6.5), (11, 10.5)], 1.4),
        "fullscreen": lines([(1, 4.5), (1, 1), (4.5, 1)], 1.4) + lines([(8.5, 1), (12, 1), (12, 4.5)], 1.4) +
        lines([(12, 8.5), (12, 12), (8.5, 12)], 1.4) + lines([(4.5, 12), (1, 12), (1, 8.5)], 1.4),
        "showpopup": add(frame(1, 2, 12, 11)) + add(poly([(3.5, 5), (9.5, 5), (6.5, 8.5)])),
        "load": folder() + cut(rect(3, 6.5, 10, 9.5)),
        "save": floppy(),
        "saveas": floppy() + add(seg(7, 12, 12, 7, 2)),
        "download": add(rect(5.5, 1, 7.5, 7), poly([(2.5, 5.5), (10.5, 5.5), (6.5, 9.5)]), rect(1.5, 11, 11.5, 12.5)),
        "export": add(frame(1, 3, 8, 12)) + arrow_right(),
        "directory": folder(),
        "directoryup": folder() + cut(poly([(6.5, 5.5), (9.5, 9), (3.5, 9)])),
        "drive": add(frame(1, 4, 12, 10, 1.2), disc(9.5, 7, 1)),
        "ok": lines([(2, 7), (5, 10), (11, 3)], 2),
        "cancel": add(ring(c, c, 5.5, 1.5), seg(3, 10, 10, 3, 1.5)),
        "enable": lines(arc_points(c, 7, 4.5, 120, 420, 20), 1.5) + add(rect(5.8, 0.8, 7.2, 6.5)),
        "pencil": add(seg(3, 10, 10, 3, 2.6)) + add(poly([(1, 12), (1.6, 9.2), (3.8, 11.4)])),
        "selector": add(poly([(2, 1), (11, 7), (7, 7.5), (9.5, 11.5), (8, 12.3), (5.6, 8.3), (2, 11)])),
        "eraser": add(poly([(1, 8), (7, 2), (12, 7), (6, 13)])) + cut(poly([(2.6, 8), (4.6, 6), (7.6, 9), (5.6, 11)])),
        "hand": add(rect(3, 6, 10, 11.5), rect(3, 2.5, 4.5, 7), rect(5, 1, 6.5, 7), rect(7, 1.5, 8.5, 7),
                    rect(9, 3, 10.5, 7), seg(1.5, 6.5, 3.5, 9, 1.4)),
        "aim": add(ring(c, c, 4.5, 1.2), rect(6, 0.5, 7, 4), rect(6, 9, 7, 12.5), rect(0.5, 6, 4, 7), rect(9, 6, 12.5, 7)),
        "arrow": add(poly([(3, 1), (10, 8), (6.5, 8), (8.5, 12), (7, 12.6), (5, 8.6), (3, 10.5)])),
        "undo": lines(arc_points(7, 8, 4, 180, -80, 12), 1.5) + add(poly([(0.5, 7), (5.5, 7), (3, 10.5)])),
        "snaphorizontal": add(rect(1, 6, 12, 7), rect(1, 3, 2, 10), rect(11, 3, 12, 10), rect(6, 4, 7, 9)),
        "grid": add(frame(1, 1, 12, 12), rect(4.5, 1, 5.5, 12), rect(7.5, 1, 8.5, 12), rect(1, 4.5, 12, 5.5),
                    rect(1, 7.5, 12, 8.5)),
        "fadeout": add(poly([(1, 2), (12, 11), (1, 11)])),
        "lock": add(ring(c, 5.5, 3.3, 1.3), rect(2.5, 6, 10.5, 12)) + cut(disc(c, 9, 1)),
        "unlock": add(rect(2.5, 6, 10.5, 12)) + lines(arc_points(9, 4.5, 2.3, 180, -10, 10), 1.3) + cut(disc(c, 9, 1)),
        "clipboardcopy": add(frame(1.5, 1.5, 8.5, 9.5, 1.2), frame(4.5, 4, 11.5, 12, 1.2)) + cut(rect(5.7, 5.2, 10.3, 10.8)),
        "clipboardpaste": add(frame(2, 2.5, 11, 12.5, 1.2), rect(4.5, 1, 8.5, 3.5), rect(4, 6, 9, 7), rect(4, 9, 9, 10)),
        "play": add(poly([(3, 1.5), (11.5, 6.5), (3, 11.5)])),
        "mute": speaker() + add(seg(8.5, 4.5, 12, 8.5, 1.2), seg(12, 4.5, 8.5, 8.5, 1.2)),
        "pause": add(rect(3, 2, 5.5, 11), rect(7.5, 2, 10, 11)),
        "record": add(disc(c, c, 4.5)),
        "start": add(rect(2, 2, 3.5, 11), poly([(4.5, 2), (11.5, 6.5), (4.5, 11)])),
        "stop": add(rect(2.5, 2.5, 10.5, 10.5)),
        "repeat": lines([(2, 8), (2, 4), (10, 4)], 1.4) + add(poly([(9, 1.5), (12, 4), (9, 6.5)])) +
        lines([(11, 5), (11, 9), (3, 9)], 1.4) + add(poly([(4, 6.5), (1, 9), (4, 11.5)])),
        "rewindright": add(poly([(1, 2), (6.5, 6.5), (1, 11)]), poly([(6.5, 2), (12, 6.5), (6.5, 11)])),
        "nextsong": add(poly([(1.5, 2), (9, 6.5), (1.5, 11)]), rect(9.5, 2, 11.5, 11)),
        "input": add(rect(10, 1, 11.5, 12)) + [(s, on) for s, on in arrow_right()],
        "sidechain": add(disc(3, 6.5, 2), rect(4.5, 5.8, 12, 7.2), rect(9, 7, 10.3, 10), rect(11, 7, 12, 9)),
        "output": add(rect(1, 1, 2.5, 12)) + arrow_right(),
        "invertphase": add(ring(c, c, 4.5, 1.3), seg(2, 11, 11, 2, 1.3)),
        "panic": add(poly([(6.5, 0.5), (12.5, 12), (0.5, 12)])) + cut(rect(5.8, 4, 7.2, 8.5), disc(c, 10.2, 0.9)),
        "sound": speaker() + lines(arc_points(6, 6.5, 3.5, 50, -50, 8), 1.1) +
        lines(arc_points(6, 6.5, 5.8, 50, -50, 10), 1.1),
        "zoomin": magnifier() + add(rect(4.9, 3.2, 6.1, 7.8), rect(3.2, 4.9, 7.8, 6.1)),
        "zoomout": magnifier() + add(rect(3.2, 4.9, 7.8, 6.1)),
        "zoomdefault": magnifier() + add(rect(3.5, 4, 7.5, 4.9), rect(3.5, 6.1, 7.5, 7)),
        "parallel": add(frame(1, 1, 5.5, 5.5), frame(1, 7.5, 5.5, 12), rect(5.5, 2.8, 12, 3.8), rect(5.5, 9.3, 12, 10.3),
                        rect(11, 2.8, 12, 10.3)),
        "serial": add(frame(0.5, 4, 5, 9), frame(8, 4, 12.5, 9), rect(5, 6, 8, 7)),
        "swap": add(rect(1, 3, 9, 4.5), poly([(8.5, 0.5), (12.5, 3.75), (8.5, 7)]), rect(4, 8.5, 12, 10),
                    poly([(4.5, 6), (0.5, 9.25), (4.5, 12.5)])),
        "feedback": lines([(1, 4), (10, 4), (10, 10), (3, 10)], 1.3) + add(poly([(4, 7.5), (1, 10), (4, 12.5)])),
        "bullet1": add(disc(c, c, 3)),
        "bullet2": add(ring(c, c, 3, 1.2)),
        "bullet3": add(rect(3.5, 3.5, 9.5, 9.5)),
        "checkboxoff": add(frame(1.5, 1.5, 11.5, 11.5, 1.2)),
        "checkboxon": add(frame(1.5, 1.5, 11.5, 11.5, 1.2)) + lines([(3.5, 6.5), (5.5, 9), (9.5, 4)], 1.6),
        "checkboxgrayed": add(frame(1.5, 1.5, 11.5, 11.5, 1.2), rect(4, 4, 9, 9)),
        "www": add(ring(c, c, 5.5, 1.1), rect(1, 6, 12, 7), rect(6, 1, 7, 12)) +
        [(Shape((1, 1, 12, 12), lambda x, y: abs(((x - 6.5) / 3) ** 2 + ((y - 6.5) / 5.5) ** 2 - 1) < 0.18), True)],
        "mail": add(frame(0.5, 2.5, 12.5, 10.5, 1.1)) + lines([(1, 3), (6.5, 7.5), (12, 3)], 1.1),
        "message": add(poly([(1, 1.5), (12, 1.5), (12, 9), (6, 9), (3, 12), (3.5, 9), (1, 9)])),
        "phone": add(seg(3, 2.5, 10, 10.5, 3)) + cut(seg(5.2, 2.2, 10.6, 8.2, 2.2)) + add(disc(3, 2.5, 1.8), disc(10, 10.5, 1.8)),
        "video": add(rect(0.5, 3, 8.5, 10), poly([(9, 6.5), (12.5, 3), (12.5, 10)])),
        "audio": add(disc(4, 10, 2.2), rect(5.2, 1.5, 6.4, 10), poly([(6.4, 1.5), (11, 3.5), (11, 5.5), (6.4, 3.5)])),
        "midi": add(ring(c, c, 5.8, 1.1), disc(3.5, 6.5, 0.9), disc(9.5, 6.5, 0.9), disc(4.4, 4.2, 0.9),
                    disc(8.6, 4.2, 0.9), disc(c, 3.3, 0.9)),
        "facebook": add(rect(1, 1, 12, 12)) + cut(rect(7, 4.5, 8.5, 12), rect(5.5, 6.5, 10, 8)) +
        cut(*[s for s, _ in lines(arc_points(9.5, 4.8, 2.2, 180, 80, 6), 1.5)]),
        "twitter": add(disc(5.5, 7.5, 4), poly([(8, 3), (12.5, 1.5), (11, 5)]), poly([(1, 4), (4, 6), (1.5, 8)])),
        "youtube": add(poly([(0.5, 3), (12.5, 3), (12.5, 10), (0.5, 10)])) + cut(poly([(5, 4.5), (9, 6.5), (5, 8.5)])),
        "thumbup": add(rect(1, 6, 3.5, 12), poly([(4.5, 6), (7, 1), (8.5, 1.5), (8, 5.5), (12, 5.5), (11, 12), (4.5, 12)])),
        "starfull": add(star(6, 2.6)),
        "starempty": add(star(6, 2.6)) + cut(star(3.6, 1.5)),
        "heartfull": add(heart(0.36)),
        "heartempty": add(heart(0.36)) + cut(heart(0.22)),
        "presets": add(frame(1, 1, 12, 12), rect(3, 3.5, 10, 4.5), rect(3, 6, 10, 7), rect(3, 8.5, 10, 9.5)),
        "randomize": add(poly([(1, 2.5), (2.5, 1), (10.5, 1), (12, 2.5), (12, 10.5), (10.5, 12), (2.5, 12), (1, 10.5)])) +
        cut(disc(3.8, 3.8, 1.1), disc(9.2, 3.8, 1.1), disc(c, c, 1.1), disc(3.8, 9.2, 1.1), disc(9.2, 9.2, 1.1)),
        "process": gear(6),
        "settings": gear(8) + cut(disc(c, c, 1.2)),
        "menu": add(rect(1.5, 2, 11.5, 3.5), rect(1.5, 5.75, 11.5, 7.25), rect(1.5, 9.5, 11.5, 11)),
        "reset": circular_arrow(False) + add(disc(c, c, 1.2)),
        "meters": add(rect(1, 6, 3, 12), rect(4, 2, 6, 12), rect(7, 4, 9, 12), rect(10, 8, 12, 12)),
        "metervu": lines(arc_points(c, 11, 6, 160, 20, 12), 1.2) + add(seg(c, 11, 9.5, 4.5, 1.2), disc(c, 11, 1.3)),
        "analyse": add(rect(1, 9, 2.5, 12), rect(3.5, 5, 5, 12), rect(6, 2, 7.5, 12), rect(8.5, 6, 10, 12), rect(11, 8, 12.5, 12)),
        "normalize": add(rect(1, 6, 12, 7), poly([(6.5, 5), (4, 1), (9, 1)]), poly([(6.5, 8), (4, 12), (9, 12)])),
        "search": magnifier(),
        "dragndrop": add(frame(1, 1, 7, 7, 1)) + add(poly([(5, 5), (12, 9), (9, 9.5), (10.5, 12.3), (9.2, 12.8),
                                                            (7.8, 10.2), (5.5, 12)])),
        "keyboard": add(frame(0.5, 3, 12.5, 10.5, 1.1), rect(2.5, 5, 3.5, 6), rect(4.75, 5, 5.75, 6), rect(7, 5, 8, 6),
                        rect(9.25, 5, 10.25, 6), rect(3.5, 7.5, 9.5, 8.5)),
        "tap": add(disc(c, c, 2.2), ring(c, c, 5.5, 1)),
        "eq": add(rect(2.5, 1, 3.5, 12), rect(6, 1, 7, 12), rect(9.5, 1, 10.5, 12), rect(1.5, 7.5, 4.5, 9.5),
                  rect(5, 3, 8, 5), rect(8.5, 6, 11.5, 8)),
        "graph": add(rect(1, 1, 2, 12), rect(1, 11, 12, 12)) + lines([(2.5, 9), (5, 5), (7.5, 7), (11.5, 2)], 1.3),
        "clock": add(ring(c, c, 5.8, 1.1), rect(6, 2.5, 7, 7), seg(6.5, 6.5, 9.5, 8.5, 1)),
        "layout": add(frame(1, 1, 12, 12), rect(1, 4, 12, 5), rect(5, 4, 6, 12)),
        "morphing": add(disc(4, 4.5, 3.3), rect(6.5, 6.5, 12, 12)),
        "network": add(disc(2.5, 2.5, 1.8), disc(10.5, 4, 1.8), disc(5, 10.5, 1.8), seg(2.5, 2.5, 10.5, 4, 1),
                       seg(10.5, 4, 5, 10.5, 1), seg(5, 10.5, 2.5, 2.5, 1)),
        "link": add(ring(4.5, 8.5, 3.3, 1.3), ring(8.5, 4.5, 3.3, 1.3)),
        "bypass": add(rect(0.5, 8, 12.5, 9.2)) + lines(arc_points(c, 8, 4.5, 180, 0, 12), 1.2),
        "user": add(disc(c, 3.8, 2.8), poly([(1.5, 12.5), (2.5, 8.5), (4.5, 7.5), (8.5, 7.5), (10.5, 8.5), (11.5, 12.5)])),
        "signal": lines([(0.5 + i * 0.5, 6.5 - 4.5 * math.sin(i * 0.5 * 2 * math.pi / 12)) for i in range(25)], 1.3),
        "pin": add(disc(c, 4, 3.3), poly([(4.5, 6), (8.5, 6), (6.5, 12.5)])),
        "bell": add(poly([(2, 10), (3.5, 8), (3.5, 4.5), (5, 2.5), (8, 2.5), (9.5, 4.5), (9.5, 8), (11, 10)]),
                    disc(c, 11.3, 1.3), disc(c, 1.8, 1)),
        "stepsequencer": add(*[rect(1 + 3 * i, 12 - h, 3 + 3 * i, 12) for i, h in enumerate([4, 9, 6, 11])]),
    }
    mirrored = {"left": "right", "leftthin": "rightthin", "lefttriangle": "righttriangle", "redo": "undo",
                "snapvertical": None, "fadein": "fadeout", "rewindleft": "rewindright", "prevsong": "nextsong",
                "import": None, "thumbdown": None, "upload": None, "unmaximize": None}
    turned = {"up": ("right", 3), "down": ("right", 1), "upthin": ("rightthin", 3), "downthin": ("rightthin", 1),
              "uptriangle": ("righttriangle", 3), "downtriangle": ("righttriangle", 1),
              "snapvertical": ("snaphorizontal", 1), "thumbdown": ("thumbup", 2), "upload": ("download", 2)}
    if name in table:
        return table[name]
    if name in turned:
        source, quarters = turned[name]
        return rotate(icon(source), quarters)
    if name == "import":
        return add(frame(5, 3, 12, 12)) + add(rect(0.5, 6.75, 6, 8.25), poly([(5, 4), (9, 7.5), (5, 11)]))
    return mirror(icon(mirrored[name]))


def render(drawing, size, units=13.0, samples=4):
    """Coverage bytes (row-major) of a drawing in `units` coordinates at size x size pixels."""
    scale = units / size
    out = bytearray(size * size)
    offsets = [(i + 0.5) / samples for i in range(samples)]
    for py in range(size):
        for px in range(size):
            hits = 0
            for oy in offsets:
                y = (py + oy) * scale
                for ox in offsets:
                    x = (px + ox) * scale
                    value = False
                    for shape, on in drawing:
                        b = shape.box
                        if value != on and b[0] - 0.01 <= x <= b[2] + 0.01 and b[1] - 0.01 <= y <= b[3] + 0.01 \
                                and shape.inside(x, y):
                            value = on
                    hits += value
            out[py * size + px] = (hits * 255 + samples * samples // 2) // (samples * samples)
    return bytes(out)


def mask_stream(size, coverage):
    return zlib.compress(b"MASK" + struct.pack("<iiii", size, size, 0, 0) + coverage, 9)


# ---- Cursors: black shapes with a white outline on a transparent 64 x 64 canvas, in pixels.

CANVAS = 64


def outlined(drawing):
    """Each pixel's (red, green, blue, alpha) for a black drawing with a 1.5-pixel white rim."""
    inner = render(drawing, CANVAS, CANVAS, 3)
    pixels = []
    for y in range(CANVAS):
        for x in range(CANVAS):
            near = 0
            for dy in (-2, -1, 0, 1, 2):
                for dx in (-2, -1, 0, 1, 2):
                    if abs(dx) + abs(dy) <= 2 and 0 <= x + dx < CANVAS and 0 <= y + dy < CANVAS:
                        near = max(near, inner[(y + dy) * CANVAS + x + dx])
            fill = inner[y * CANVAS + x]
            grey = 255 - fill
            pixels.append((grey, grey, grey, near))
    return pixels


def pointer(x, y, s=1.0):
    return add(poly([(x, y), (x, y + 17 * s), (x + 4 * s, y + 13 * s), (x + 7 * s, y + 19 * s),
                     (x + 9.5 * s, y + 18 * s), (x + 6.5 * s, y + 12 * s), (x + 12 * s, y + 12 * s)]))


def double_arrow(cx, cy, length, angle):
    a = math.radians(angle)
    dx, dy = math.cos(a), math.sin(a)
    nx, ny = -dy, dx
    h = length / 2
    tip1, tip2 = (cx + dx * h, cy + dy * h), (cx - dx * h, cy - dy * h)

    def head(tip, sx):
        bx, by = tip[0] - sx * dx * 6, tip[1] - sx * dy * 6
        return poly([tip, (bx + nx * 5, by + ny * 5), (bx - nx * 5, by - ny * 5)])

    return add(seg(tip1[0] - dx * 4, tip1[1] - dy * 4, tip2[0] + dx * 4, tip2[1] + dy * 4, 3), head(tip1, 1), head(tip2, -1))


def cursor(number):
    x, y = HOT_SPOTS[number]
    if number in (0, 14, 15):
        d = pointer(x + 1, y + 1)
        if number != 0:
            d += add(rect(x + 12, y + 16, x + 22, y + 24)) + cut(rect(x + 13.5, y + 17.5, x + 20.5, y + 22.5))
        return d
    if number == 1:  # an hourglass round its centre
        return add(poly([(x - 7, y - 10), (x + 7, y - 10), (x + 1.5, y), (x + 7, y + 10), (x - 7, y + 10), (x - 1.5, y)]))
    if number == 2:  # a cross
        return add(rect(x - 10, y - 1, x - 2, y + 1), rect(x + 2, y - 1, x + 10, y + 1),
                   rect(x - 1, y - 10, x + 1, y - 2), rect(x - 1, y + 2, x + 1, y + 10))
    if number == 3:  # a text beam
        return add(rect(x - 0.75, y - 9, x + 0.75, y + 9), rect(x - 4, y - 10, x + 4, y - 8.5), rect(x - 4, y + 8.5, x + 4, y + 10))
    if number == 4:  # a hand pointing up with the finger tip on the hot spot
        return add(rect(x - 1.75, y + 1, x + 1.75, y + 14), disc(x, y + 2, 1.75), rect(x - 6, y + 10, x + 8, y + 22),
                   rect(x + 2, y + 7, x + 4.5, y + 12), rect(x + 5, y + 8, x + 7.5, y + 12), seg(x - 8.5, y + 10, x - 5, y + 15, 3))
    if number == 5:  # not allowed
        return add(ring(x, y, 9, 2.5), seg(x - 6, y + 6, x + 6, y - 6, 2.5))
    if number in (6, 8):  # an arrow pointing up
        return add(poly([(x, y + 1), (x + 6, y + 8), (x + 2, y + 8), (x + 2, y + 20), (x - 2, y + 20), (x - 2, y + 8), (x - 6, y + 8)]))
    if number == 7:  # a pencil writing at the hot spot
        return add(seg(x + 3, y + 3, x + 16, y + 16, 5), poly([(x, y), (x + 5, y + 1), (x + 1, y + 5)]))
    if number == 9:  # a four-way move
        return double_arrow(x, y, 26, 0) + double_arrow(x, y, 26, 90)
    if number in (10, 11, 12):
        return double_arrow(x, y, 24, {10: 0, 11: 90, 12: 45}[number])
    return []  # 13: no cursor


def tga_stream(pixels):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, CANVAS, CANVAS, 32, 0x28)
    body = bytearray()
    for r, g, b, a in pixels:
        body += bytes((b, g, r, a))
    return zlib.compress(header + bytes(body), 9)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    small = [mask_stream(13, render(icon(n), 13)) for n in ICON_NAMES]
    large = [mask_stream(26, render(icon(n), 26)) for n in ICON_NAMES]
    cursor_images = {}
    cursors = []
    for number in range(16):
        key = 14 if number == 15 else number
        if key not in cursor_images:
            cursor_images[key] = tga_stream(outlined(cursor(number)))
        cursors.append(cursor_images[key])

    count = len(ICON_NAMES)
    header_size = 12 + count * 8 * 2 + 16 * 12
    data = bytearray()
    offsets = {}

    def place(blob):
        if id(blob) not in offsets:
            offsets[id(blob)] = header_size + len(data)
            data.extend(blob)
        return offsets[id(blob)]

    header = bytearray(b"RSI1" + struct.pack("<II", count, 16))
    for icon_set in (small, large):
        for blob in icon_set:
            header += struct.pack("<II", place(blob), len(blob))
    for number, blob in enumerate(cursors):
        header += struct.pack("<hhII", HOT_SPOTS[number][0], HOT_SPOTS[number][1], place(blob), len(blob))
    assert len(header) == header_size
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1] + ".tmp", "wb") as out:
        out.write(header + data)
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])


if __name__ == "__main__":
    main()
