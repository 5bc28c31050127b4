#!/usr/bin/env python3
"""The product editor's images: draws them into PNG files (kept in the tree under
product/resources/images) and packs those files, each as an RIMG container (type 0: a zlib stream
of width x height BGRA pixels), into one block that the product library embeds. The names, sizes
and frame heights are the product editor's; a picture with several states or animation frames
stacks them from top to bottom, state 0 (off) first.

Drawing (by hand, after a change of the look) needs PIL and the fonts tools/install-deps installs
(Roboto, DejaVu Sans): the shapes are flat runs of pixels, the labels and glyphs are drawn 4 x 4
supersampled and laid over them. Packing (the build) needs only the standard library: the PNG
files are written with filter 0 on every row, which the packer reads back without unfiltering.

Block layout (little-endian):
  "RPI1", uint32 image count,
  per image: uint8 name length, the name (ASCII), uint32 offset, uint32 size,
  then the containers; offsets count from the start of the block.

Container header (36 bytes): "RIMG", int32 width, height, frame height, type (0), first part size
(the zlib stream's), alpha part size (0), 8 bytes 0xFF. A strip of frames (frame height below the
height) has a full flush before each frame's data and, after the stream, the frame table: "RFRM",
uint32 frame count, per frame uint32 offset of its data in the stream.

Usage: generate_product_images.py --draw <image folder>
       generate_product_images.py <image folder> <output file>"""

import math
import os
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

    def image(self):
        """The canvas as a PIL image (RGBA)."""
        from PIL import Image
        return Image.frombytes("RGBA", (self.width, self.height), b"".join(self.rows), "raw", "BGRA")

    def take(self, image):
        """Takes the pixels of a PIL image of the canvas's size."""
        data = image.tobytes("raw", "BGRA")
        stride = self.width * 4
        self.rows = [bytearray(data[y * stride:(y + 1) * stride]) for y in range(self.height)]


# ---- Labels and glyphs (drawing only)

FONT_FILES = {
    "bold": ("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf",
             "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
    "medium": ("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf",
               "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
}
SUPER = 4


def font(kind, size):
    from PIL import ImageFont
    for path in FONT_FILES[kind]:
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    sys.exit("generate_product_images: no font for %s (tools/install-deps installs Roboto and DejaVu)" % kind)


class Overlay:
    """Labels and glyphs over a canvas: shapes are drawn into a mask at SUPER times the size and laid
    over in one colour; text is drawn by FreeType at the canvas's size."""

    def __init__(self, canvas):
        from PIL import Image, ImageDraw
        self.canvas = canvas
        self.image = canvas.image()
        self.Image, self.ImageDraw = Image, ImageDraw

    def text(self, cx, cy, text, size, color, kind="bold"):
        """Text centred on (cx, cy)."""
        draw = self.ImageDraw.Draw(self.image)
        draw.text((cx, cy), text, font=font(kind, size), fill=color, anchor="mm")

    def shape(self, box, color, paint):
        """paint(draw, s) draws white shapes in the box's own coordinates times s = SUPER."""
        x0, y0, x1, y1 = box
        w, h = x1 - x0, y1 - y0
        mask = self.Image.new("L", (w * SUPER, h * SUPER), 0)
        paint(self.ImageDraw.Draw(mask), SUPER)
        mask = mask.resize((w, h), self.Image.BOX)
        layer = self.Image.new("RGBA", (w, h), color)
        region = self.image.crop(box)
        region.paste(layer, (0, 0), mask)
        self.image.paste(region, (x0, y0))

    def done(self):
        self.canvas.take(self.image)
        return self.canvas


def g_power(d, s, w, h):
    """The on/off glyph: a ring open at the top with a bar through the gap."""
    r = min(w, h) * 0.36 * s
    cx, cy = w / 2 * s, h / 2 * s + 0.04 * h * s
    t = max(2.0, min(w, h) * 0.09) * s
    d.arc((cx - r, cy - r, cx + r, cy + r), -60, 240, fill=255, width=int(t))
    d.line((cx, cy - r - t * 0.4, cx, cy - r * 0.05), fill=255, width=int(t))


def g_copy(d, s, w, h):
    """Two overlapping pages."""
    a = min(w, h) * s
    t = max(2, int(a * 0.07))
    x, y = w / 2 * s - a * 0.26, h / 2 * s - a * 0.28
    d.rectangle((x - a * 0.06, y - a * 0.06, x + a * 0.3, y + a * 0.36), outline=255, width=t)
    d.rectangle((x + a * 0.16, y + a * 0.16, x + a * 0.52, y + a * 0.58), fill=255)


def g_turn(d, s, w, h, mirror):
    """A curved arrow turning back (undo), or forward when mirrored (redo)."""
    a = min(w, h) * s
    t = max(2, int(a * 0.09))
    cx, cy, r = w / 2 * s, h / 2 * s + a * 0.06, a * 0.26
    if not mirror:
        d.arc((cx - r, cy - r, cx + r, cy + r), -160, 90, fill=255, width=t)
        tip = (cx - r * 0.94, cy - r * 0.34)
        d.polygon([(tip[0] - a * 0.17, tip[1] + a * 0.02), (tip[0] + a * 0.13, tip[1] + a * 0.04),
                   (tip[0] - a * 0.04, tip[1] - a * 0.2)], fill=255)
    else:
        d.arc((cx - r, cy - r, cx + r, cy + r), 90, 340, fill=255, width=t)
        tip = (cx + r * 0.94, cy - r * 0.34)
        d.polygon([(tip[0] + a * 0.17, tip[1] + a * 0.02), (tip[0] - a * 0.13, tip[1] + a * 0.04),
                   (tip[0] + a * 0.04, tip[1] - a * 0.2)], fill=255)


def g_lock(d, s, w, h):
    """A padlock."""
    a = min(w, h) * s
    cx, cy = w / 2 * s, h / 2 * s
    t = max(2, int(a * 0.08))
    d.arc((cx - a * 0.17, cy - a * 0.36, cx + a * 0.17, cy - a * 0.02), 180, 360, fill=255, width=t)
    d.line((cx - a * 0.17 + t / 2, cy - a * 0.19, cx - a * 0.17 + t / 2, cy), fill=255, width=t)
    d.line((cx + a * 0.17 - t / 2, cy - a * 0.19, cx + a * 0.17 - t / 2, cy), fill=255, width=t)
    d.rounded_rectangle((cx - a * 0.26, cy - a * 0.04, cx + a * 0.26, cy + a * 0.32), radius=a * 0.05, fill=255)


def g_dice(d, s, w, h, hole):
    """A die showing five (the random buttons); hole: the pips cut out of the face."""
    a = min(w, h) * s
    cx, cy = w / 2 * s, h / 2 * s
    q = a * 0.3
    d.rounded_rectangle((cx - q, cy - q, cx + q, cy + q), radius=a * 0.08, fill=255)
    p = a * 0.055
    for dx, dy in ((-1, -1), (1, -1), (0, 0), (-1, 1), (1, 1)):
        x, y = cx + dx * q * 0.5, cy + dy * q * 0.5
        d.ellipse((x - p, y - p, x + p, y + p), fill=hole)


def g_arrow(d, s, w, h, right):
    """A triangle pointing left or right (the preset steps)."""
    a = min(w, h) * s
    cx, cy = w / 2 * s, h / 2 * s
    k = 1 if right else -1
    d.polygon([(cx + k * a * 0.22, cy), (cx - k * a * 0.16, cy - a * 0.26), (cx - k * a * 0.16, cy + a * 0.26)],
              fill=255)


# ---- The pictures


def background():
    """The editor's background: a dark panel with a header strip and five element fields, and the
    names of the controls on the panel (In and Out over their sliders, HP, LP, Mix and Gain under
    their knobs, Order over the order tiles)."""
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
    # The names stand outside the reach of the elements' glow (290 pixels about each field's middle).
    o = Overlay(c)
    for text, x, y in (("IN", 156, 1112), ("OUT", 1100, 1112), ("MIX", 984, 1096), ("HP", 96, 1064),
                       ("LP", 216, 1064), ("GAIN", 1104, 1064), ("ORDER", 600, 1066)):
        o.text(x, y, text, 22, WHITE)
    return o.done()


# Where each element's name stands in its frames: above the value ring and clear of the buttons
# of the neighbouring fields.
NAME_HEIGHT = {"DOVI": 110, "AIR": 100, "EARTH": 185, "WATER": 185, "AETHER": 110}


def element_animation(name, frames, named=False):
    """A glowing disc of the element's colour that grows over the frames (624 x 624 each); named:
    the element's name in every frame, above the middle (where the value ring and its value sit)."""
    c = Canvas(624, 624 * frames)
    base = ELEMENTS[name]
    for f in range(frames):
        t = f / max(1, frames - 1)
        cy = 624 * f + 312
        c.disc(312, cy, 150 + 140 * t, scale(base, 0.5 + 0.5 * t, 96 + int(120 * t)))
        c.disc(312, cy, 90 + 60 * t, scale(base, 0.8 + 0.4 * t, 255))
    if not named:
        return c
    o = Overlay(c)
    for f in range(frames):
        o.text(312, 624 * f + NAME_HEIGHT[name], name, 28, WHITE)
    return o.done()


def switch(color, width, height, states, label=None):
    """`states` states stacked; state 0 dark with a grey mark and an unlit lamp, the last fully lit
    with a white mark and a lit lamp. label(overlay, box, mark colour, state) draws the mark."""
    c = Canvas(width, height)
    h = height // states
    for s in range(states):
        t = s / max(1, states - 1)
        y0 = s * h
        c.rect(2, y0 + 2, width - 2, y0 + h - 2, PANEL_EDGE if s == 0 else scale(color, 0.6 + 0.4 * t))
        c.rect(4, y0 + 4, width - 4, y0 + h - 4, scale(color, 0.16) if s == 0 else scale(color, 0.35 + 0.65 * t))
        # The lamp along the bottom edge: dark when off.
        lamp = max(2, h // 16)
        if h >= 40:
            c.rect(8, y0 + h - 4 - lamp - 2, width - 8, y0 + h - 6, PANEL if s == 0 else scale(WHITE, 0.6 + 0.4 * t))
    if label:
        o = Overlay(c)
        for s in range(states):
            t = s / max(1, states - 1)
            lit = scale(color, 0.35 + 0.65 * t)
            bright = 0.299 * lit[0] + 0.587 * lit[1] + 0.114 * lit[2] > 150
            if s == 0:
                mark = (128, 134, 142, 255)
            elif bright:
                mark = (24, 26, 30, 255)  # a dark mark on a light face
            else:
                mark = tuple(int(round(a + (b - a) * t)) for a, b in zip((200, 204, 210, 255), WHITE))
            label(o, (4, s * h + 4, width - 4, s * h + h - 4 - (max(2, h // 16) + 2 if h >= 40 else 0)), mark, s)
        c = o.done()
    return c


def glyph(paint, *args):
    def label(o, box, mark, state):
        w, h = box[2] - box[0], box[3] - box[1]
        o.shape(box, mark, lambda d, s: paint(d, s, w, h, *args))
    return label


def caption(text, size):
    def label(o, box, mark, state):
        o.text((box[0] + box[2]) / 2, (box[1] + box[3]) / 2, text, size, mark)
    return label


def factors():
    """The oversampling switch: the four factors side by side, the chosen one lit."""
    def label(o, box, mark, state):
        w = (box[2] - box[0]) / 4
        for i, text in enumerate(("1x", "2x", "4x", "8x")):
            cx = box[0] + w * (i + 0.5)
            chosen = i == state
            if chosen:
                o.shape((int(cx - w / 2) + 2, box[1] + 2, int(cx + w / 2) - 2, box[3] - 2), (255, 255, 255, 70),
                        lambda d, s, ww=int(w) - 4, hh=box[3] - box[1] - 4: d.rounded_rectangle(
                            (0, 0, ww * s, hh * s), radius=6 * s, fill=255))
            o.text(cx, (box[1] + box[3]) / 2, text, 22 if chosen else 18, (255, 255, 255, 255) if chosen else
                   (150, 156, 164, 255))
    return label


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
    """Five element tiles of 96 x 120, one per element, each named."""
    c = Canvas(96, 600)
    for i, name in enumerate(ELEMENTS):
        c.rect(4, i * 120 + 4, 92, i * 120 + 116, ELEMENTS[name])
    o = Overlay(c)
    for i, name in enumerate(ELEMENTS):
        o.text(48, i * 120 + 60, name, 18 if len(name) > 5 else 22, (20, 22, 26, 255))
    return o.done()


def logo():
    """The product's mark: a lit ring beside its name, in the picture's upper half (the controls
    below it stay clear)."""
    c = Canvas(216, 144)
    c.disc(32, 48, 28, LIT)
    c.disc(32, 48, 18, PANEL)
    o = Overlay(c)
    o.text(140, 48, "CADMIRA", 28, WHITE)
    return o.done()


def slider():
    c = Canvas(24, 24)
    c.disc(12, 12, 10, WHITE)
    return c


def symbol_trans():
    c = Canvas(200, 200)
    c.ring(100, 100, 98, 4, (255, 255, 255, 64), CLEAR)
    return c


def pictures():
    """(name, drawing, frame height) in the registration order (names sorted ignoring case); a
    drawing is called to draw its canvas."""
    power, dice = glyph(g_power), glyph(g_dice, 0)
    items = [
        ("a", lambda: switch(LIT, 24, 96, 4, caption("A", 17)), 24),
        ("b", lambda: switch(LIT, 24, 96, 4, caption("B", 17)), 24),
        ("bypass", lambda: switch((220, 60, 50, 255), 96, 96, 2, power), 48),
        ("copy", lambda: switch(FACE, 72, 96, 2, glyph(g_copy)), 48),
        ("knob_big", lambda: knob(120, FACE, PANEL_EDGE), 0),
        ("knob_handle_big", lambda: handle(120), 0),
        ("knob_handle_small", lambda: handle(96), 0),
        ("knob_small", lambda: knob(96, FACE, PANEL_EDGE), 0),
        ("L", lambda: switch(FACE, 24, 96, 4, glyph(g_arrow, False)), 24),
        ("limit", lambda: switch((230, 170, 40, 255), 72, 96, 2, caption("Limiter", 15)), 48),
        ("logo", logo, 0),
        ("meter", lambda: strip(216, 24, LIT, True), 0),
        ("meterbg", lambda: strip(216, 24, LIT, False), 0),
        ("meterbgLIMIT", lambda: strip(64, 7, (230, 170, 40, 255), False), 0),
        ("meterLIMIT", lambda: strip(64, 7, (230, 170, 40, 255), True), 0),
        ("order", order_picture, 120),
        ("oversampling", lambda: switch(LIT, 216, 192, 4, factors()), 48),
        ("plugin", background, 0),
        ("R", lambda: switch(FACE, 24, 96, 4, glyph(g_arrow, True)), 24),
        ("RANDOM", lambda: switch((200, 200, 90, 255), 144, 288, 2, caption("RANDOM", 26)), 144),
        ("RANDOMALL", lambda: switch((200, 200, 90, 255), 144, 288, 2, caption("ALL", 30)), 144),
        ("RANDOMANI", lambda: switch((200, 200, 90, 255), 144, 1440, 10, dice), 144),
        ("redo", lambda: switch(FACE, 72, 96, 2, glyph(g_turn, True)), 48),
        ("slider", slider, 0),
        ("symboltrans", symbol_trans, 0),
        ("undo", lambda: switch(FACE, 72, 96, 2, glyph(g_turn, False)), 48),
    ]
    for name, color in ELEMENTS.items():
        items.append(("bp" + name, lambda color=color: switch(color, 48, 96, 2, power), 48))
        items.append(("lock" + name, lambda color=color: switch(color, 48, 96, 2, glyph(g_lock)), 48))
        items.append(("rnd" + name, lambda color=color: switch(color, 48, 96, 2, dice), 48))
        items.append(("neuro" + name + "_lossless", lambda name=name: element_animation(name, 10), 624))
        items.append(("symbol" + name + "_lossless", lambda name=name: element_animation(name, 21, True), 624))
    items.sort(key=lambda item: item[0].lower())
    return items


# ---- PNG files of 8-bit RGBA pixels, every row with filter 0


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_png(path, canvas):
    raw = bytearray()
    for row in canvas.rows:
        rgba = bytearray(row)
        rgba[0::4], rgba[2::4] = row[2::4], row[0::4]
        raw += b"\0" + rgba
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0))
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b"")
    with open(path + ".tmp", "wb") as out:
        out.write(data)
    os.replace(path + ".tmp", path)


def read_png(path):
    """The canvas of a PNG file this script wrote (8-bit RGBA, not interlaced, filter 0 rows)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("generate_product_images: %s is no PNG file" % path)
    pos, idat, header = 8, bytearray(), None
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + size
    if not header or header[2:] != (8, 6, 0, 0, 0):
        sys.exit("generate_product_images: %s is not 8-bit RGBA as drawn here; draw it again" % path)
    width, height = header[:2]
    raw = zlib.decompress(bytes(idat))
    stride = width * 4 + 1
    if len(raw) != stride * height or any(raw[y * stride] for y in range(height)):
        sys.exit("generate_product_images: %s has rows with filters; draw it again" % path)
    c = Canvas(width, height)
    for y in range(height):
        row = bytearray(raw[y * stride + 1:(y + 1) * stride])
        row[0::4], row[2::4] = row[2::4], row[0::4]
        c.rows[y] = row
    return c


def container(canvas, frame_height):
    frames = canvas.height // frame_height if 0 < frame_height < canvas.height else 1
    if frames < 2:
        pixels = zlib.compress(b"".join(canvas.rows), 6)
        header = b"RIMG" + struct.pack("<6i", canvas.width, canvas.height, frame_height, 0, len(pixels), 0) + b"\xff" * 8
        return header + pixels
    # A strip: each frame's data begins after a full flush, and the frame table after the stream
    # lists where, so that the editor decodes only the frames it draws.
    compressor = zlib.compressobj(6)
    pixels = b""
    starts = []
    for k in range(frames):
        starts.append(max(2, len(pixels)))
        rows = canvas.rows[k * frame_height:(k + 1) * frame_height]
        if k == frames - 1:
            rows = canvas.rows[k * frame_height:]
        pixels += compressor.compress(b"".join(rows))
        pixels += compressor.flush(zlib.Z_FULL_FLUSH if k < frames - 1 else zlib.Z_FINISH)
    table = b"RFRM" + struct.pack("<I", frames) + b"".join(struct.pack("<I", start) for start in starts)
    header = b"RIMG" + struct.pack("<6i", canvas.width, canvas.height, frame_height, 0, len(pixels), 0) + b"\xff" * 8
    return header + pixels + table


def draw(folder):
    os.makedirs(folder, exist_ok=True)
    for name, drawing, _ in pictures():
        write_png(os.path.join(folder, name + ".png"), drawing())


def pack(folder, output):
    items = pictures()
    table_size = 8 + sum(1 + len(name) + 8 for name, _, _ in items)
    table = bytearray(b"RPI1" + struct.pack("<I", len(items)))
    data = bytearray()
    for name, _, frame in items:
        canvas = read_png(os.path.join(folder, name + ".png"))
        if frame and canvas.height % frame:
            sys.exit("generate_product_images: %s is %d high, no whole number of %d-pixel frames"
                     % (name, canvas.height, frame))
        block = container(canvas, frame)
        table += struct.pack("<B", len(name)) + name.encode("ascii")
        table += struct.pack("<II", table_size + len(data), len(block))
        data += block
    assert len(table) == table_size
    with open(output + ".tmp", "wb") as out:
        out.write(table + data)
    os.replace(output + ".tmp", output)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--draw":
        draw(sys.argv[2])
    elif len(sys.argv) == 3:
        pack(sys.argv[1], sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
