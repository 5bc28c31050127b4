# Writes image files made by outside writers (python's own struct + zlib PNG writer, Pillow) into
# the folder argv[1], each with the pixels it must load as: NAME.expect holds int32 width, int32
# height, then width x height pixels of blue, green, red, alpha. manifest.txt has one line per
# file: name, the reader's kind ("indexed" or "rgba") and the tolerance per channel.
import io
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image

out_dir = sys.argv[1]
manifest = []
rng = np.random.default_rng(1217)


def save_expect(name, rgba, kind, tolerance=0):
    h, w = rgba.shape[:2]
    bgra = rgba[:, :, [2, 1, 0, 3]].astype(np.uint8)
    with open(os.path.join(out_dir, name + ".expect"), "wb") as f:
        f.write(struct.pack("<ii", w, h) + bgra.tobytes())
    manifest.append("%s %s %d" % (name, kind, tolerance))


def write(name, data):
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(data)


# ---- PNG written by hand: every colour type and depth, plain and interlaced.

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def pack_rows(samples, depth):
    # samples: (h, w, channels) integers; returns the rows as bytes with filter 0.
    h, w, c = samples.shape
    rows = []
    for y in range(h):
        flat = samples[y].reshape(-1)
        if depth == 16:
            body = flat.astype(">u2").tobytes()
        elif depth == 8:
            body = flat.astype(np.uint8).tobytes()
        else:
            bits = np.unpackbits(flat.astype(np.uint8)[:, None], axis=1)[:, 8 - depth:].reshape(-1)
            body = np.packbits(bits).tobytes()
        rows.append(b"\x00" + body)
    return b"".join(rows)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(samples, depth, color_type, palette=None, trns=None, interlace=False):
    h, w = samples.shape[:2]
    data = b""
    if interlace:
        for xs, ys, dx, dy in ADAM7:
            sub = samples[ys::dy, xs::dx]
            if sub.shape[0] and sub.shape[1]:
                data += pack_rows(sub, depth)
    else:
        data = pack_rows(samples, depth)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, color_type, 0, 0, int(interlace)))
    if palette is not None:
        out += chunk(b"PLTE", bytes(np.asarray(palette, dtype=np.uint8).reshape(-1)))
    if trns is not None:
        out += chunk(b"tRNS", bytes(np.asarray(trns, dtype=np.uint8)))
    return out + chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b"")


def high_byte(values, depth):
    if depth == 16:
        return values >> 8
    if depth < 8:
        return values * 255 // ((1 << depth) - 1)
    return values


W, H = 13, 9
for interlace in (False, True):
    suffix = "_i" if interlace else ""
    for depth in (1, 2, 4, 8, 16):
        grey = rng.integers(0, 1 << depth, size=(H, W, 1))
        g = high_byte(grey[:, :, 0], depth)
        write("grey%d%s.png" % (depth, suffix), png(grey, depth, 0, interlace=interlace))
        save_expect("grey%d%s.png" % (depth, suffix), np.dstack([g, g, g, np.full_like(g, 255)]), "indexed")
    for depth in (1, 2, 4, 8):
        entries = 1 << depth
        palette = rng.integers(0, 256, size=(entries, 3))
        alphas = rng.integers(0, 256, size=entries)
        index = rng.integers(0, entries, size=(H, W, 1))
        write("palette%d%s.png" % (depth, suffix), png(index, depth, 3, palette=palette, trns=alphas[: entries - 1],
                                                       interlace=interlace))
        full_alpha = np.append(alphas[: entries - 1], 255)
        rgba = np.dstack([palette[index[:, :, 0]], full_alpha[index[:, :, 0]]])
        save_expect("palette%d%s.png" % (depth, suffix), rgba, "indexed")
    for depth in (8, 16):
        top = (1 << depth) - 1
        rgb = rng.integers(0, top + 1, size=(H, W, 3))
        write("rgb%d%s.png" % (depth, suffix), png(rgb, depth, 2, interlace=interlace))
        save_expect("rgb%d%s.png" % (depth, suffix), np.dstack([high_byte(rgb, depth), np.full((H, W), 255)]), "rgba")
        ga = rng.integers(0, top + 1, size=(H, W, 2))
        gb = high_byte(ga, depth)
        write("greyalpha%d%s.png" % (depth, suffix), png(ga, depth, 4, interlace=interlace))
        save_expect("greyalpha%d%s.png" % (depth, suffix), np.dstack([gb[:, :, 0]] * 3 + [gb[:, :, 1]]), "rgba")
        rgba = rng.integers(0, top + 1, size=(H, W, 4))
        write("rgba%d%s.png" % (depth, suffix), png(rgba, depth, 6, interlace=interlace))
        save_expect("rgba%d%s.png" % (depth, suffix), high_byte(rgba, depth), "rgba")

# ---- Pillow's PNG, JPEG and TGA writers.

pixels = rng.integers(0, 256, size=(11, 17, 4), dtype=np.uint8)
smooth = np.zeros((16, 24, 3), dtype=np.uint8)
smooth[:, :, 0] = np.arange(24)[None, :] * 10
smooth[:, :, 1] = np.arange(16)[:, None] * 15
smooth[:, :, 2] = 90


def pillow(name, image, fmt, kind, tolerance=0, **options):
    buffer = io.BytesIO()
    image.save(buffer, fmt, **options)
    write(name, buffer.getvalue())
    decoded = Image.open(io.BytesIO(buffer.getvalue()))
    decoded.load()
    save_expect(name, np.asarray(decoded.convert("RGBA")), kind, tolerance)


rgba_image = Image.fromarray(pixels, "RGBA")
pillow("pillow_rgba.png", rgba_image, "PNG", "rgba")
pillow("pillow_rgb.png", rgba_image.convert("RGB"), "PNG", "rgba")
pillow("pillow_l.png", rgba_image.convert("L"), "PNG", "indexed")
pillow("pillow_la.png", rgba_image.convert("LA"), "PNG", "rgba")
pillow("pillow_1.png", rgba_image.convert("1"), "PNG", "indexed")
pillow("pillow_p.png", rgba_image.convert("RGB").quantize(16), "PNG", "indexed")
pillow("pillow_p_bits4.png", rgba_image.convert("RGB").quantize(16), "PNG", "indexed", bits=4)
wide = (pixels[:, :, 0].astype(np.uint16) << 8) | pixels[:, :, 1]
buffer = io.BytesIO()
Image.fromarray(wide, "I;16").save(buffer, "PNG")
write("pillow_i16.png", buffer.getvalue())
save_expect("pillow_i16.png", np.dstack([pixels[:, :, 0]] * 3 + [np.full((11, 17), 255, np.uint8)]), "indexed")

smooth_image = Image.fromarray(smooth, "RGB")
pillow("pillow_rgb.jpg", smooth_image, "JPEG", "rgba", 1, quality=95)
pillow("pillow_grey.jpg", smooth_image.convert("L"), "JPEG", "rgba", 1, quality=95)
pillow("pillow_cmyk.jpg", smooth_image.convert("CMYK"), "JPEG", "rgba", 2, quality=95)
pillow("pillow_subsampled.JPEG", smooth_image, "JPEG", "rgba", 1, quality=60, subsampling=2)

for rle, tag in ((False, "raw"), (True, "rle")):
    options = {"compression": "tga_rle"} if rle else {}
    pillow("pillow_%s_32.tga" % tag, rgba_image, "TGA", "rgba", **options)
    pillow("pillow_%s_24.tga" % tag, rgba_image.convert("RGB"), "TGA", "rgba", **options)
    pillow("pillow_%s_8.tga" % tag, rgba_image.convert("L"), "TGA", "rgba", **options)
    pillow("pillow_%s_map.tga" % tag, rgba_image.convert("RGB").quantize(40), "TGA", "indexed", **options)

# ---- Hand-made TGA files for the cases writers do not produce.


def tga_header(id_length, map_type, image_type, map_length, entry_size, w, h, depth, descriptor):
    return struct.pack("<BBBHHBHHHHBB", id_length, map_type, image_type, 0, map_length, entry_size, 0, 0, w, h, depth,
                       descriptor)


# 16-bit pixels, top row first, after a 200-byte ID field.
values = [0x7FFF, 0x8000 | 0x001F, 0x03E0, 0xFFFF]
write("hand_16.tga", tga_header(200, 0, 2, 0, 0, 2, 2, 16, 0x20) + bytes(200) + struct.pack("<4H", *values))
expect16 = [[(v >> 7) & 0xF8, (v >> 2) & 0xF8, (v * 8) & 0xF8, (v >> 8) & 0x80] for v in values]
save_expect("hand_16.tga", np.array(expect16).reshape(2, 2, 4), "rgba")
# A colour map of 48-bit entries is skipped, so the indices are read from where they are.
write("hand_map48.tga", tga_header(0, 1, 1, 3, 48, 3, 1, 8, 0x20) + bytes(range(18)) + bytes([2, 0, 1]))
save_expect("hand_map48.tga", np.full((1, 3, 4), 255), "indexed")
# A run of 128 pixels starting at the last pixel writes one pixel.
write("hand_run_end.tga", tga_header(0, 0, 10, 0, 0, 2, 1, 24, 0x20) + bytes([0x00, 1, 2, 3, 0xFF, 7, 8, 9]))
save_expect("hand_run_end.tga", np.array([[[3, 2, 1, 255], [9, 8, 7, 255]]]), "rgba")
# A depth of 12 has no pixel encoding: refused (RImageFilesTest), not loaded as a white image.
write("hand_depth12.tga", tga_header(0, 0, 2, 0, 0, 3, 2, 12, 0))

# ---- RIMG containers: pixels, a JPEG part and a frame-coded alpha plane (*.expect: raw pixels).



def header(w, h, frame, kind, first, alpha):
    return b"RIMG" + struct.pack("<6i", w, h, frame, kind, first, alpha) + b"\xff" * 8


w, h = 6, 9
bgra = rng.integers(0, 256, size=(h, w, 4), dtype=np.uint8)
packed = zlib.compress(bgra.tobytes())
write("type0.rimg", header(w, h, 0, 0, len(packed), 0) + packed)
write("type0.expect", bgra.tobytes())
rgb = np.zeros((h, w, 3), dtype=np.uint8)
rgb[:, :, 0] = np.arange(w)[None, :] * 40
rgb[:, :, 1] = np.arange(h)[:, None] * 25
buffer = io.BytesIO()
Image.fromarray(rgb, "RGB").save(buffer, "JPEG", quality=95)
jpeg = buffer.getvalue()
decoded = np.asarray(Image.open(io.BytesIO(jpeg)).convert("RGB"))
write("type1.rimg", header(w, h, 0, 1, 0, 0) + jpeg)
alpha = rng.integers(0, 256, size=h * w).astype(np.int64)
frame = 3
coded = alpha.copy()
coded[frame * w:] = (alpha[frame * w:] - alpha[np.arange(frame * w, h * w) % (frame * w)] + 128) % 256
plane = zlib.compress(coded.astype(np.uint8).tobytes())
write("type2.rimg", header(w, h, frame, 2, len(jpeg), len(plane)) + jpeg + plane)
write("type2_noframes.rimg", header(w, h, 0, 2, len(jpeg), len(plane)) + jpeg + plane)
expect = np.dstack([decoded[:, :, 2], decoded[:, :, 1], decoded[:, :, 0], np.full((h, w), 255)]).astype(np.uint8)
write("type1.expect", expect.tobytes())
expect[:, :, 3] = alpha.reshape(h, w)
write("type2.expect", expect.tobytes())
expect[:, :, 3] = coded.reshape(h, w)
write("type2_noframes.expect", expect.tobytes())
wide = zlib.compress(bytes(262144 * 4))
write("wide.rimg", header(262144, 1, 0, 0, len(wide), 0) + wide)
write("toowide.rimg", header(262145, 1, 0, 0, len(wide), 0) + wide)
write("type3.rimg", header(2, 2, 0, 3, 0, 0))

# ---- Headers that claim far more pixels than their few bytes can hold: every reader refuses
# them before it allocates (RImageFilesTest).
write("claims.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 23000, 23000, 8, 6, 0, 0, 0)) +
      chunk(b"IDAT", zlib.compress(bytes(64))) + chunk(b"IEND", b""))
write("claims_raw.tga", tga_header(0, 0, 2, 0, 0, 16000, 16000, 32, 0x20) + bytes(12))
write("claims_rle.tga", tga_header(0, 0, 10, 0, 0, 23000, 23000, 24, 0x20) + b"\xff\x01\x02\x03" * 3)
write("claims_map.tga", tga_header(0, 1, 9, 2, 24, 23000, 23000, 8, 0x20) + bytes(6) + b"\xff\x01")
buffer = io.BytesIO()
Image.fromarray(np.full((16, 16), 128, np.uint8), "L").save(buffer, "JPEG", quality=50)
small = bytearray(buffer.getvalue())
frame = small.index(b"\xff\xc0")
small[frame + 5:frame + 9] = struct.pack(">HH", 60000, 60000)
write("claims.jpg", bytes(small))
write("claims.rimg", header(20000, 20000, 0, 0, 16, 0) + zlib.compress(bytes(4096)))
write("claims_parts.rimg", header(16, 16, 0, 2, 1 << 30, 1 << 30) + jpeg)

with open(os.path.join(out_dir, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
