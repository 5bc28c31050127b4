#!/usr/bin/env python3
"""Builds the framework's embedded resources: a resource library whose one entry "rstyle" (zlib-
compressed) is the built-in style, itself a resource library: the description of
library/gui/styles/BuiltInStyle.xml as its definition (zlib-compressed XML) and, in its data block,
the images this script draws (zlib-compressed 32-bit TGA files and "MASK" alpha masks) and the
Roboto font files (stored plain, as fonts are read from the entry's bytes in place).

Every picture is drawn here from geometric shapes with 4 x 4 supersampling; nothing is taken from
elsewhere. Resource library stream (little-endian): int32 0, int32 definition size D, int32 data
size N, D definition bytes, N data bytes; the definition's "resources" element lists each entry as
a "resource" child with "id", "offset", "size" and "compressed".

Usage: generate_builtin_style.py <description.xml> <font folder> <output file>"""

import math
import os
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

SAMPLES = 4

# ---- Colours of the look (RGBA)
GROOVE = (14, 16, 19, 255)
GROOVE_EDGE = (58, 65, 74, 255)
ACCENT = (0, 163, 160, 255)
ACCENT_DARK = (0, 118, 116, 255)
FACE_TOP = (64, 71, 81, 255)
FACE_BOTTOM = (48, 54, 62, 255)
FACE_EDGE = (80, 89, 100, 255)
PRESSED_TOP = (34, 38, 44, 255)
PRESSED_BOTTOM = (42, 47, 54, 255)
WHITE = (236, 240, 243, 255)
HANDLE = (214, 220, 226, 255)
HANDLE_EDGE = (120, 130, 140, 255)

# ---- Shapes: signed-distance-like inside tests on continuous coordinates (pixel centres at +0.5)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return x0 <= x <= x1 and y0 <= y <= y1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return lambda x, y: (r - w) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1e-9

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= w * w / 4
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def vertical(top, bottom, y0, y1):
    """A colour function: top colour at y0 to bottom colour at y1."""
    def colour(x, y):
        t = min(1.0, max(0.0, (y - y0) / max(1e-9, y1 - y0)))
        return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
    return colour


def solid(c):
    return lambda x, y: c


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]  # premultiplied floats

    def draw(self, inside, colour, box=None):
        """Lays colour over every pixel in proportion to the share of its samples inside."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        for py in range(max(0, int(y0)), min(self.height, int(math.ceil(y1)))):
            for px in range(max(0, int(x0)), min(self.width, int(math.ceil(x1)))):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                            hits += 1
                if not hits:
                    continue
                r, g, b, a = colour(px + 0.5, py + 0.5)
                k = hits / (SAMPLES * SAMPLES) * a / 255.0
                p = self.pixels[py * self.width + px]
                for i, c in enumerate((r, g, b)):
                    p[i] = p[i] * (1 - k) + c / 255.0 * k
                p[3] = p[3] * (1 - k) + k

    def rgba(self):
        out = []
        for r, g, b, a in self.pixels:
            if a <= 0:
                out.append((0, 0, 0, 0))
            else:
                out.append(tuple(min(255, round(c / a * 255)) for c in (r, g, b)) + (min(255, round(a * 255)),))
        return out

    def coverage(self):
        return bytes(min(255, round(p[3] * 255)) for p in self.pixels)


def tga(canvas):
    """An uncompressed 32-bit true-colour TGA, top row first (descriptor bit 5), 8 alpha bits."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, canvas.width, canvas.height, 32, 0x28)
    body = bytearray()
    for r, g, b, a in canvas.rgba():
        body += bytes((b, g, r, a))
    return header + bytes(body)


def mask(canvas):
    return b"MASK" + struct.pack("<iiii", canvas.width, canvas.height, 0, 0) + canvas.coverage()


# ---- The pictures


def button(w, h, pressed):
    c = Canvas(w, h)
    body = rounded_rect(0.5, 0.5, w - 0.5, h - 0.5, 9)
    c.draw(body, solid(GROOVE_EDGE if pressed else FACE_EDGE))
    inner = rounded_rect(2.5, 2.5, w - 2.5, h - 2.5, 7)
    c.draw(inner, vertical(PRESSED_TOP, PRESSED_BOTTOM, 2, h - 2) if pressed else
           vertical(FACE_TOP, FACE_BOTTOM, 2, h - 2))
    if pressed:
        c.draw(rounded_rect(2.5, h - 5, w - 2.5, h - 2.5, 3), solid(ACCENT_DARK + ()))
    return c


def check_box(w, h, state, radio):
    c = Canvas(w, h)
    s = h - 4  # the box, square, at the left
    x0, y0 = 2, 2
    if radio:
        cx, cy, r = x0 + s / 2, y0 + s / 2, s / 2
        c.draw(disc(cx, cy, r), solid(GROOVE_EDGE))
        c.draw(disc(cx, cy, r - 2), solid(ACCENT if state == "on" else GROOVE))
        if state == "on":
            c.draw(disc(cx, cy, r * 0.38), solid(WHITE))
        elif state == "grayed":
            c.draw(disc(cx, cy, r * 0.38), solid(GROOVE_EDGE))
        return c
    c.draw(rounded_rect(x0, y0, x0 + s, y0 + s, 4), solid(GROOVE_EDGE))
    c.draw(rounded_rect(x0 + 2, y0 + 2, x0 + s - 2, y0 + s - 2, 3), solid(ACCENT if state == "on" else GROOVE))
    if state == "on":
        pts = [(x0 + s * 0.24, y0 + s * 0.52), (x0 + s * 0.43, y0 + s * 0.71), (x0 + s * 0.77, y0 + s * 0.3)]
        c.draw(segment(*pts[0], *pts[1], 2.6), solid(WHITE))
        c.draw(segment(*pts[1], *pts[2], 2.6), solid(WHITE))
    elif state == "grayed":
        c.draw(segment(x0 + s * 0.27, y0 + s / 2, x0 + s * 0.73, y0 + s / 2, 2.6), solid(HANDLE_EDGE))
    return c


def groove(w, h, fill, vertical_bar):
    """A slim rounded bar across the middle of the picture; fill: the accent instead of the groove."""
    c = Canvas(w, h)
    t = 8.0
    if vertical_bar:
        x0, x1 = (w - t) / 2, (w + t) / 2
        c.draw(rounded_rect(x0, 2, x1, h - 2, t / 2), solid(GROOVE_EDGE if not fill else ACCENT_DARK))
        c.draw(rounded_rect(x0 + 1.5, 3.5, x1 - 1.5, h - 3.5, t / 2 - 1.5), solid(ACCENT if fill else GROOVE))
    else:
        y0, y1 = (h - t) / 2, (h + t) / 2
        c.draw(rounded_rect(2, y0, w - 2, y1, t / 2), solid(GROOVE_EDGE if not fill else ACCENT_DARK))
        c.draw(rounded_rect(3.5, y0 + 1.5, w - 3.5, y1 - 1.5, t / 2 - 1.5), solid(ACCENT if fill else GROOVE))
    return c


def handle(w, h):
    c = Canvas(w, h)
    cx, cy = w / 2, h / 2
    r = min(w, h) / 2 - 3
    c.draw(disc(cx, cy + 1.5, r + 1), solid((0, 0, 0, 90)))  # soft drop shadow
    c.draw(disc(cx, cy, r), solid(HANDLE_EDGE))
    c.draw(disc(cx, cy, r - 1.5), vertical(WHITE, HANDLE, cy - r, cy + r))
    c.draw(disc(cx, cy, r * 0.3), solid(ACCENT))
    return c


def progress(w, h, fill):
    c = Canvas(w, h)
    c.draw(rounded_rect(12, 13, w - 12, h - 13, 6), solid(ACCENT_DARK if fill else GROOVE_EDGE))
    c.draw(rounded_rect(13.5, 14.5, w - 13.5, h - 14.5, 4.5), solid(ACCENT if fill else GROOVE))
    return c


# Knob geometry, as fractions of the picture's side: the value ring (track and arc) and the dial.
# The ring spans the knob's sweep: from the lower left (value 0) over the top to the lower right,
# leaving the quarter around straight down open (the style's "baseangle" of 45 degrees).
RING_WIDTH = 0.1
DIAL_RADIUS = 0.34
SWEEP_GAP = math.pi / 4


def on_sweep(cx, cy, inside):
    """inside, limited to the knob's sweep: angles from straight down, clockwise on screen."""
    def test(x, y):
        phi = math.atan2(-(x - cx), y - cy) % (2 * math.pi)
        return SWEEP_GAP <= phi <= 2 * math.pi - SWEEP_GAP and inside(x, y)
    return test


def knob_arc(size):
    """The value arc: the accent ring over the whole sweep; the painter shows the part between the
    value's start and the value."""
    c = Canvas(size, size)
    cx = cy = size / 2
    c.draw(on_sweep(cx, cy, ring(cx, cy, size / 2 - 2, size * RING_WIDTH)), solid(ACCENT))
    return c


def knob_background(size):
    """The ring's track under the arc, with a faint tick at each end of the sweep."""
    c = Canvas(size, size)
    cx = cy = size / 2
    r = size / 2 - 2
    c.draw(on_sweep(cx, cy, ring(cx, cy, r, size * RING_WIDTH)), solid(GROOVE))
    for phi in (SWEEP_GAP, 2 * math.pi - SWEEP_GAP):
        dx, dy = -math.sin(phi), math.cos(phi)
        c.draw(segment(cx + dx * (r - size * RING_WIDTH), cy + dy * (r - size * RING_WIDTH), cx + dx * r, cy + dy * r,
                       size * 0.025), solid(GROOVE_EDGE))
    return c


def knob_dial(size):
    """The dial in the ring: a raised disc with a rim and a soft shadow below it."""
    c = Canvas(size, size)
    cx = cy = size / 2
    r = size * DIAL_RADIUS
    c.draw(disc(cx, cy + size * 0.02, r + size * 0.02), solid((0, 0, 0, 110)))
    c.draw(disc(cx, cy, r), solid(FACE_EDGE))
    c.draw(disc(cx, cy, r - size * 0.025), vertical(FACE_TOP, FACE_BOTTOM, cy - r, cy + r))
    return c


def knob_pointer(side):
    """The pointer the painter places on the dial at the value's angle: a light dot with a dark edge."""
    c = Canvas(side, side)
    m = side / 2
    c.draw(disc(m, m, m - 0.3), solid(GROOVE))
    c.draw(disc(m, m, m - 1.2), solid(WHITE))
    return c


def splitter(horizontal):
    c = Canvas(2, 2)
    c.draw(lambda x, y: (x < 1) == (y < 1), solid((255, 255, 255, 40)))
    return c


def sign(kind):
    """The 64 x 64 standard bitmaps: a disc (a triangle for the exclamation) with a white mark."""
    c = Canvas(64, 64)
    colours = {"yes": (46, 160, 67, 255), "no": (214, 58, 58, 255), "notice": (0, 120, 200, 255),
               "question": (0, 120, 200, 255), "exclamation": (230, 160, 20, 255)}
    base = colours[kind]
    if kind == "exclamation":
        c.draw(polygon([(32, 5), (60, 57), (4, 57)]), solid(base))
        c.draw(segment(32, 22, 32, 40, 6), solid(WHITE))
        c.draw(disc(32, 49, 3.4), solid(WHITE))
        return c
    c.draw(disc(32, 32, 28), solid(base))
    if kind == "yes":
        c.draw(segment(19, 33, 28, 42, 6), solid(WHITE))
        c.draw(segment(28, 42, 46, 22, 6), solid(WHITE))
    elif kind == "no":
        c.draw(segment(21, 21, 43, 43, 6), solid(WHITE))
        c.draw(segment(43, 21, 21, 43, 6), solid(WHITE))
    elif kind == "notice":
        c.draw(disc(32, 19, 3.6), solid(WHITE))
        c.draw(segment(32, 28, 32, 47, 6.5), solid(WHITE))
    else:  # question: an arc and a stem, then the dot
        steps = 24
        pts = [(32 + 9 * math.cos(math.pi * (1.05 + 1.45 * i / steps)), 24 + 9 * math.sin(math.pi * (1.05 + 1.45 * i / steps)))
               for i in range(steps + 1)]
        for a, b in zip(pts, pts[1:]):
            c.draw(segment(*a, *b, 5.5), solid(WHITE))
        c.draw(segment(pts[-1][0], pts[-1][1], 32, 38, 5.5), solid(WHITE))
        c.draw(disc(32, 47, 3.4), solid(WHITE))
    return c


def check_mark(state):
    c = Canvas(8, 8)
    if state == "on":
        c.draw(segment(1.2, 4.2, 3.2, 6.2, 1.6), solid(WHITE))
        c.draw(segment(3.2, 6.2, 6.8, 1.8, 1.6), solid(WHITE))
    elif state == "grayed":
        c.draw(segment(1.5, 4, 6.5, 4, 1.6), solid(WHITE))
    return c


def pictures():
    """(id, bytes) of every drawn resource, in the order they are stored."""
    out = []
    for kind in ("yes", "no", "notice", "question", "exclamation"):
        out.append(("bitmap" + kind, tga(sign(kind))))
    out.append(("buttonimagenormal", tga(button(78, 26, False))))
    out.append(("buttonimageclicked", tga(button(78, 26, True))))
    for radio, name in ((False, "checkbox"), (True, "radiobutton")):
        for state in ("on", "off", "grayed"):
            out.append((name + state + "normal", tga(check_box(36, 22, state, radio))))
    out.append(("trackerimagenormal", tga(groove(49, 46, False, False))))
    out.append(("trackerselectornormal", tga(groove(49, 46, True, False))))
    out.append(("trackerpointernormal", tga(handle(36, 38))))
    out.append(("vtrackerimagenormal", tga(groove(46, 49, False, True))))
    out.append(("vtrackerselectornormal", tga(groove(46, 49, True, True))))
    out.append(("vtrackerpointernormal", tga(handle(38, 36))))
    out.append(("progressbarimagenormal", tga(progress(50, 50, False))))
    out.append(("progressbarselectornormal", tga(progress(50, 50, True))))
    for prefix, size, pointer in (("knob", 80, 7), ("rotator", 96, 8)):
        arc, background = tga(knob_arc(size)), tga(knob_background(size))
        out.append((prefix + "imagenormal", tga(knob_dial(size))))
        out.append((prefix + "selectornormal", tga(knob_pointer(pointer))))
        out.append((prefix + "imagearcnormal", arc))
        out.append((prefix + "imagebackgroundnormal", background))
        out.append((prefix + "indisplayimagearcnormal", arc))
        out.append((prefix + "indisplayimagebackgroundnormal", background))
    out.append(("splittervimagenormal", tga(splitter(False))))
    out.append(("splitterhimagenormal", tga(splitter(True))))
    for state in ("on", "off", "grayed"):
        out.append(("controlcheckbox" + state, mask(check_mark(state))))
    return out


# ---- The folder icons: nine 32 x 32 pictures in the RIMG container (type 0)

FOLDER_BACK = (196, 148, 52, 255)
FOLDER_FRONT = (236, 190, 84, 255)
FOLDER_EDGE = (150, 108, 30, 255)
PAGE = (246, 247, 249, 255)
PAGE_EDGE = (120, 128, 138, 255)
PAGE_FOLD = (206, 212, 220, 255)
MARK = (52, 62, 74, 255)


def folder_shape(c):
    c.draw(rounded_rect(2, 5, 14, 11, 1.5), solid(FOLDER_EDGE))
    c.draw(rounded_rect(2, 7, 30, 27, 2), solid(FOLDER_EDGE))
    c.draw(rounded_rect(3, 8, 29, 26, 1.5), solid(FOLDER_BACK))
    c.draw(rounded_rect(2, 11, 30, 27, 2), solid(FOLDER_EDGE))
    c.draw(rounded_rect(3, 12, 29, 26, 1.5), vertical(FOLDER_FRONT, FOLDER_BACK, 12, 26))


def page_shape(c):
    outline = polygon([(6, 2), (20, 2), (27, 9), (27, 30), (6, 30)])
    inner = polygon([(7.2, 3.2), (19.5, 3.2), (25.8, 9.5), (25.8, 28.8), (7.2, 28.8)])
    c.draw(outline, solid(PAGE_EDGE))
    c.draw(inner, solid(PAGE))
    c.draw(polygon([(20, 2), (27, 9), (20, 9)]), solid(PAGE_EDGE))
    c.draw(polygon([(20.8, 4), (25, 8.2), (20.8, 8.2)]), solid(PAGE_FOLD))


def folder_icon(kind):
    c = Canvas(32, 32)
    if kind == "desktop":
        c.draw(rounded_rect(2, 4, 30, 23, 2), solid(MARK))
        c.draw(rounded_rect(4, 6, 28, 21, 1), vertical((70, 150, 210, 255), (30, 90, 160, 255), 6, 21))
        c.draw(polygon([(13, 23), (19, 23), (21, 28), (11, 28)]), solid(MARK))
        c.draw(rounded_rect(8, 27, 24, 29.5, 1), solid(MARK))
        return c
    if kind == "home":
        c.draw(polygon([(16, 3), (30.5, 16), (27, 16), (27, 29), (5, 29), (5, 16), (1.5, 16)]), solid(FOLDER_EDGE))
        c.draw(polygon([(16, 5.2), (27.8, 15.6), (25.6, 15.6), (25.6, 27.6), (6.4, 27.6), (6.4, 15.6), (4.2, 15.6)]),
               solid(FOLDER_FRONT))
        c.draw(rounded_rect(13, 18, 19, 27.6, 0.8), solid(MARK))
        return c
    folder_shape(c)
    if kind == "documents":
        c.draw(rounded_rect(9, 14, 23, 24.5, 0.8), solid(PAGE_EDGE))
        c.draw(rounded_rect(10, 15, 22, 23.5, 0.5), solid(PAGE))
        for y in (17, 19.5, 22):
            c.draw(segment(11.5, y, 20.5, y, 1.1), solid(MARK))
    elif kind == "downloads":
        c.draw(segment(16, 13, 16, 21, 3), solid(MARK))
        c.draw(polygon([(10.5, 19), (21.5, 19), (16, 25)]), solid(MARK))
    return c


def file_icon(kind):
    c = Canvas(32, 32)
    page_shape(c)
    if kind == "audio":
        c.draw(disc(12.5, 23, 2.8), solid(MARK))
        c.draw(segment(15, 23, 15, 12, 1.4), solid(MARK))
        c.draw(polygon([(14.3, 11), (21.5, 13.5), (21.5, 16.5), (14.3, 14)]), solid(MARK))
    elif kind == "image":
        c.draw(rounded_rect(9, 12, 24, 26, 0.5), solid((120, 180, 230, 255)))
        c.draw(polygon([(9, 26), (14, 17), (18, 23), (20, 20), (24, 26)]), solid((60, 140, 70, 255)))
        c.draw(disc(20, 15.5, 1.8), solid((250, 210, 60, 255)))
    elif kind == "text":
        for y in (12, 15, 18, 21, 24):
            c.draw(segment(10, y, 23 if y != 24 else 18, y, 1.2), solid(MARK))
    return c


def rimg(canvas):
    """An RIMG container of type 0: the header, then one zlib stream of the pixels (blue, green, red,
    alpha in memory order, top row first)."""
    body = bytearray()
    for r, g, b, a in canvas.rgba():
        body += bytes((b, g, r, a))
    header = b"RIMG" + struct.pack("<iiiiii", canvas.width, canvas.height, 0, 0, 0, 0) + b"\xff" * 8
    return header + zlib.compress(bytes(body), 9)


def folder_icons():
    """(id, bytes) of the folder icons, in the order GetFolderIcon numbers them."""
    out = [("foldericon" + kind, rimg(folder_icon(kind)))
           for kind in ("home", "documents", "downloads", "desktop", "folder")]
    out += [("fileicon" + kind, rimg(file_icon(kind))) for kind in ("audio", "image", "text", "file")]
    return out


FONTS = (("fontRobotoRegular", "Roboto-Regular.ttf"), ("fontRobotoBold", "Roboto-Bold.ttf"),
         ("fontRobotoItalic", "Roboto-Italic.ttf"))


def library(root, entries):
    """A resource library stream: the entries as (id, bytes, compressed) appended to the data block and
    listed in the root's "resources" element."""
    data = bytearray()
    listing = ET.SubElement(root, "resources")
    for name, blob, compressed in entries:
        stored = zlib.compress(blob, 9) if compressed else blob
        ET.SubElement(listing, "resource", {"id": name, "offset": str(len(data)), "size": str(len(stored)),
                                            "compressed": "1" if compressed else "0"})
        data += stored
    text = b'<?xml version="1.0" encoding="utf-8"?>\n' + ET.tostring(root, encoding="utf-8")
    definition = zlib.compress(text, 9)
    return struct.pack("<iii", 0, len(definition), len(data)) + definition + bytes(data)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    description, font_folder, output = sys.argv[1:]
    root = ET.parse(description).getroot()
    for child in root.findall("resources"):
        root.remove(child)
    entries = [(name, blob, True) for name, blob in pictures()]
    for name, file_name in FONTS:
        path = os.path.join(font_folder, file_name)
        if os.path.exists(path):
            with open(path, "rb") as font:
                entries.append((name, font.read(), False))
        else:
            print("generate_builtin_style: %s is missing; the style's fonts fall back to the system's" % path,
                  file=sys.stderr)
    style = library(root, entries)
    # The folder icons are containers with zlib streams inside; stored plain beside the style.
    framework = library(ET.Element("resourcelibrary"),
                        [("rstyle", style, True)] + [(name, blob, False) for name, blob in folder_icons()])
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output + ".tmp", "wb") as out:
        out.write(framework)
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
