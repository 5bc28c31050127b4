#!/usr/bin/env python3
"""Draws the product editor's images and packs them, each as an RIMG container (type 0: a zlib
stream of width x height BGRA pixels), into one block that the product library embeds. The names
and sizes are the product editor's; a picture with several states or animation frames stacks them
from top to bottom. Everything is drawn here from flat shapes (rectangles, discs, rings, bars), one
pixel run per shape and row, so the script needs nothing beyond the standard library and runs in a
few seconds; the build runs it.

Block layout (little-endian):
  "RPI1", uint32 image count,
  per image: uint8 name length, the name (ASCII), uint32 offset, uint32 size,
  then the containers; offsets count from the start of the block.

Container header (36 bytes): "RIMG", int32 width, height, frame height, type (0), first part size
(the zlib stream's), alpha part size (0), 8 bytes 0xFF. A strip of frames (frame height below the
height) has a full flush before each frame's data and, after the stream, the frame table: "RFRM",
uint32 frame count, per frame uint32 offset of its data in the stream.

Usage: generate_product_images.py <output file>"""

import math
import struct
import sys
import zlib

# The five elements and their colours (RGBA).
ELEMENTS = {
    "DOVI": (214, 92, 52, 255),
    "AIR": (120, 188, 226, 255),
    "EARTH": (132, 160, 84, 255),
    "WATER": (52, 110, 196, 255),
    "AETHER": (168, 120, 206, 255),
}
PANEL = (30, 33, 38, 255)
PANEL_LIGHT = (44, 48, 55, 255)
PANEL_EDGE = (70, 76, 86, 255)
FACE = (92, 99, 110, 255)
LIT = (0, 190, 170, 255)
WHITE = (236, 240, 243, 255)
CLEAR = (0, 0, 0, 0)


def bgra(color):
    r, g, b, a = color
    return bytes((b, g, r, a))


def scale(color, factor, alpha=None):
    r, g, b, a = color
    return (min(255, int(r * factor)), min(255, int(g * factor)), min(255, int(b * factor)),
            a if alpha is None else alpha)


class Canvas:
    def __init__(self, width, height, color=CLEAR):
        self.width = width
        self.height = height
        fill = bgra(color) * width
        self.rows = [bytearray(fill) for _ in range(height)]

    def span(self, y, x0, x1, color):
        """Pixels x0 <= x < x1 of row y (clipped)."""
        if y < 0 or y >= self.height:
            return
        x0 = max(0, x0)
        x1 = min(self.width, x1)
        if x1 > x0:
            self.rows[y][x0 * 4:x1 * 4] = bgra(color) * (x1 - x0)

    def rect(self, x0, y0, x1, y1, color):
        for y in range(max(0, y0), min(self.height, y1)):
            self.span(y, x0, x1, color)

    def disc(self, cx, cy, r, color):
        for y in range(max(0, int(cy - r)), min(self.height, int(cy + r) + 1)):
            dy = y + 0.5 - cy
            if abs(dy) > r:
                continue
            half = math.sqrt(r * r - dy * dy)
            self.span(y, int(round(cx - half)), int(round(cx + half)), color)

    def ring(self, cx, cy, r, width, color, inner):
        self.disc(cx, cy, r, color)
        self.disc(cx, cy, r - width, inner)

    def vertical_gradient(self, x0, y0, x1, y1, top, bottom):
        for y in range(max(0, y0), min(self.height, y1)):
            t = (y - y0) / max(1, y1 - y0 - 1)
            color = tuple(int(round(a + (b - a) * t)) for a, b in zip(top, bottom))
            self.span(y, x0, x1, color)

    def container(self, frame_height=0):
        frames = self.height // frame_height if 0 < frame_height < self.height else 1
        if frames < 2:
            pixels = zlib.compress(b"".join(self.rows), 6)
            header = b"RIMG" + struct.pack("<6i", self.width, self.height, frame_height, 0, len(pixels), 0) + b"\xff" * 8
            return header + pixels
        # A strip: each frame's data begins after a full flush, and the frame table after the
        # stream lists where, so that the editor decodes only the frames it draws.
        compressor = zlib.compressobj(6)
        pixels = b""
        starts = []
        for k in range(frames):
            starts.append(max(2, len(pixels)))
            rows = self.rows[k * frame_height:(k + 1) * frame_height]
            if k == frames - 1:
                rows = self.rows[k * frame_height:]
            pixels += compressor.compress(b"".join(rows))
            pixels += compressor.flush(zlib.Z_FULL_FLUSH if k < frames - 1 else zlib.Z_FINISH)
        table = b"RFRM" + struct.pack("<I", frames) + b"".join(struct.pack("<I", start) for start in starts)
        header = b"RIMG" + struct.pack("<6i", self.width, self.height, frame_height, 0, len(pixels), 0) + b"\xff" * 8
        return header + pixels + table


# ---- The pictures


def background():
    """The editor's background: a dark panel with a header strip and five element fields."""
    c = Canvas(1200, 1248, PANEL)
    c.vertical_gradient(0, 0, 1200, 1248, (38, 42, 48, 255), (22, 24, 28, 255))
    c.rect(0, 0, 1200, 48, PANEL_LIGHT)
    c.rect(0, 48, 1200, 50, PANEL_EDGE)
    fields = [("DOVI", 0, 168), ("AIR", 576, 120), ("EARTH", 96, 528), ("WATER", 528, 528), ("AETHER", 288, 0)]
    for name, x, y in fields:
        color = scale(ELEMENTS[name], 0.35)
        c.disc(x + 312, y + 312, 300, scale(ELEMENTS[name], 0.22))
        c.ring(x + 312, y + 312, 300, 6, color, scale(ELEMENTS[name], 0.22))
    c.rect(0, 1160, 1200, 1248, PANEL_LIGHT)
    return c


def element_animation(name, frames):
    """A glowing disc of the element's colour that grows over the frames (624 x 624 each)."""
    c = Canvas(624, 624 * frames)
    base = ELEMENTS[name]
    for f in range(frames):
        t = f / max(1, frames - 1)
        cy = 624 * f + 312
        c.disc(312, cy, 150 + 140 * t, scale(base, 0.5 + 0.5 * t, 96 + int(120 * t)))
        c.disc(312, cy, 90 + 60 * t, scale(base, 0.8 + 0.4 * t, 255))
    return c


def switch(color, width, height, states):
    """`states` states stacked; state 0 dark, the last fully lit."""
    c = Canvas(width, height)
    h = height // states
    for s in range(states):
        t = s / max(1, states - 1)
        y0 = s * h
        c.rect(2, y0 + 2, width - 2, y0 + h - 2, PANEL_EDGE)
        c.rect(4, y0 + 4, width - 4, y0 + h - 4, scale(color, 0.3 + 0.7 * t))
    return c


def knob(size, face, edge):
    c = Canvas(size, size)
    c.ring(size / 2, size / 2, size / 2 - 1, max(2, size // 16), edge, face)
    return c


def handle(size):
    c = Canvas(size, size)
    c.disc(size / 2, size * 0.16, size * 0.07, WHITE)
    return c


def strip(width, height, color, lit):
    c = Canvas(width, height, PANEL)
    if lit:
        for x in range(0, width, 6):
            c.rect(x, 2, x + 4, height - 2, color)
    else:
        c.rect(1, 1, width - 1, height - 1, PANEL_LIGHT)
    return c


def order_picture():
    """Five element tiles of 96 x 120, one per element."""
    c = Canvas(96, 600)
    for i, name in enumerate(ELEMENTS):
        c.rect(4, i * 120 + 4, 92, i * 120 + 116, ELEMENTS[name])
    return c


def logo():
    c = Canvas(216, 144)
    c.disc(72, 72, 60, LIT)
    c.disc(72, 72, 40, PANEL)
    c.rect(144, 40, 204, 104, WHITE)
    return c


def slider():
    c = Canvas(24, 24)
    c.disc(12, 12, 10, WHITE)
    return c


def symbol_trans():
    c = Canvas(200, 200)
    c.ring(100, 100, 98, 4, (255, 255, 255, 64), CLEAR)
    return c


def pictures():
    """(name, canvas, frame height) in the registration order (names sorted ignoring case)."""
    items = [
        ("a", switch(LIT, 24, 96, 4), 24),
        ("b", switch(LIT, 24, 96, 4), 24),
        ("bypass", switch((220, 60, 50, 255), 96, 96, 2), 48),
        ("copy", switch(FACE, 72, 96, 2), 48),
        ("knob_big", knob(120, FACE, PANEL_EDGE), 0),
        ("knob_handle_big", handle(120), 0),
        ("knob_handle_small", handle(96), 0),
        ("knob_small", knob(96, FACE, PANEL_EDGE), 0),
        ("L", switch(FACE, 24, 96, 4), 24),
        ("limit", switch((230, 170, 40, 255), 72, 96, 2), 48),
        ("logo", logo(), 0),
        ("meter", strip(216, 24, LIT, True), 0),
        ("meterbg", strip(216, 24, LIT, False), 0),
        ("meterbgLIMIT", strip(64, 7, (230, 170, 40, 255), False), 0),
        ("meterLIMIT", strip(64, 7, (230, 170, 40, 255), True), 0),
        ("order", order_picture(), 120),
        ("oversampling", switch(LIT, 216, 192, 4), 48),
        ("plugin", background(), 0),
        ("R", switch(FACE, 24, 96, 4), 24),
        ("RANDOM", switch((200, 200, 90, 255), 144, 288, 2), 144),
        ("RANDOMALL", switch((200, 200, 90, 255), 144, 288, 2), 144),
        ("RANDOMANI", switch((200, 200, 90, 255), 144, 1440, 10), 144),
        ("redo", switch(FACE, 72, 96, 2), 48),
        ("slider", slider(), 0),
        ("symboltrans", symbol_trans(), 0),
        ("undo", switch(FACE, 72, 96, 2), 48),
    ]
    for name, color in ELEMENTS.items():
        items.append(("bp" + name, switch(color, 48, 96, 2), 48))
        items.append(("lock" + name, switch(color, 48, 96, 2), 48))
        items.append(("rnd" + name, switch(color, 48, 96, 2), 48))
        items.append(("neuro" + name + "_lossless", element_animation(name, 10), 624))
        items.append(("symbol" + name + "_lossless", element_animation(name, 21), 624))
    items.sort(key=lambda item: item[0].lower())
    return items


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    items = pictures()
    table_size = 8 + sum(1 + len(name) + 8 for name, _, _ in items)
    table = bytearray(b"RPI1" + struct.pack("<I", len(items)))
    data = bytearray()
    for name, canvas, frame in items:
        block = canvas.container(frame)
        table += struct.pack("<B", len(name)) + name.encode("ascii")
        table += struct.pack("<II", table_size + len(data), len(block))
        data += block
    assert len(table) == table_size
    with open(sys.argv[1], "wb") as out:
        out.write(table + data)


if __name__ == "__main__":
    main()
