# An integer model of the drawing modes' per-pixel arithmetic (a colour with a coverage laid onto
# a pixel), written from the table of modes and the 8-bit HSV conversions, vectorised with numpy.
# The oracle of RBlendKernelsTest.
#
# Cases come in blocks of 65536 (colour, pixel, coverage) triples; both sides build blocks 0..72
# the same way (see blocks()), block 73 arrives on stdin as 65536 records of three little-endian
# uint32 (colour 0xAARRGGBB, pixel, coverage).
#   blend_model.py crc          -> one line "mode block crc32" for modes 1..26, blocks 0..73
#   blend_model.py dump M B     -> the expected pixels of mode M, block B, as raw bytes
import struct
import sys
import zlib

import numpy as np

N = 65536
COVERAGES = [0, 1, 127, 128, 254, 255]
ALPHAS = [0, 1, 127, 128, 254, 255]
PIXEL_ALPHAS = [0, 200]
COMBOS = [(c, a, d) for c in COVERAGES for a in ALPHAS for d in PIXEL_ALPHAS]  # 72
BLOCKS = len(COMBOS) + 2


def tdiv(n, m):
    """Integer division truncated toward zero (m > 0)."""
    q = np.abs(n) // m
    return np.where(n < 0, -q, q)


def rgb_to_hsv(c):
    b, g, r = c[:, 0], c[:, 1], c[:, 2]
    v = np.maximum(np.maximum(r, g), b)
    mn = np.minimum(np.minimum(r, g), b)
    delta = v - mn
    grey = delta == 0
    sd = np.where(grey, 1, delta)
    sat = np.where(grey, 0, (delta * 255) // np.where(v == 0, 1, v))
    hue = np.where(r == v, tdiv((g - b) * 255, 6 * sd),
                   np.where(g == v, 85 + tdiv((b - r) * 255, 6 * sd),
                            170 + tdiv((r - g) * 255, 6 * sd)))
    hue = np.where(grey, 0, hue) % 256
    return hue, sat, v


def hsv_to_rgb(h, s, v):
    sector = (6 * h) >> 8
    f = (6 * h) & 255
    p = ((255 - s) * (v + 1)) >> 8
    t = ((v + 1) * (255 - (((255 - f) * (s + 1)) >> 8))) >> 8
    q = ((v + 1) * (255 - (((s + 1) * f) >> 8))) >> 8
    table = {0: (v, t, p), 1: (q, v, p), 2: (p, v, t), 3: (p, q, v), 4: (t, p, v), 5: (v, p, q)}
    r = np.zeros_like(v)
    g = np.zeros_like(v)
    b = np.zeros_like(v)
    for k, (rr, gg, bb) in table.items():
        m = sector == k
        r = np.where(m, rr, r)
        g = np.where(m, gg, g)
        b = np.where(m, bb, b)
    grey = s == 0
    return np.stack([np.where(grey, v, b), np.where(grey, v, g), np.where(grey, v, r)], axis=1)


def mix(d, t, a):
    a = a[:, None]
    return np.where(a == 0, d, np.where(a == 255, t, (d * (255 - a) + t * a) >> 8))


def blend(mode, s, sa, d, da, coverage):
    """s, d: (n, 3) blue, green, red; sa, da: alphas; returns (n, 4) the new pixel."""
    a = ((sa + 1) * (coverage & 255)) >> 8
    alpha = da.copy()
    a3 = a[:, None]
    if 3 <= mode <= 6:
        m = ((d + 1) * s) >> 8
        c = 255 - (((256 - d) * (255 - s)) >> 8)
    if mode == 1:
        out = mix(d, s, a)
    elif mode == 2:
        out = mix(d, np.where(d < 128, 2 * (((d + 1) * s) >> 8), 255 - (((255 - s) * 2 * (256 - d)) >> 8)), a)
    elif mode == 3:
        out = mix(d, m, a)
    elif mode == 4:
        out = mix(d, c, a)
    elif mode == 5:
        out = mix(d, np.where(d == 0, m, np.where(d == 255, c, (m * (255 - d) + c * d) >> 8)), a)
    elif mode == 6:
        out = mix(d, np.where(d == 0, c, np.where(d == 255, m, (m * d + c * (255 - d)) >> 8)), a)
    elif 7 <= mode <= 11:
        hc, sc, vc = rgb_to_hsv(s)
        hp, sp, vp = rgb_to_hsv(d)
        triple = {7: (hc, sp, vp), 8: (hc, sc, vp), 9: (hc, ((sc + 1) * sp) >> 8, vp),
                  10: (hp, sc, vp), 11: (hp, sp, vc)}[mode]
        out = mix(d, hsv_to_rgb(*triple), a)
    elif mode == 12:
        out, alpha = s.copy(), a.copy()
    elif mode == 13:
        out = np.where(da[:, None] == 0, s, mix(d, s, a))
        alpha = np.where(da == 0, a, np.minimum(da + a, 255))
    elif mode == 14:
        out = mix(d, 255 - d, a)
    elif mode == 15:
        out = np.minimum(255, d + (((s + 1) * a3) >> 8))
    elif mode == 16:
        out = np.maximum(0, d - (((s + 1) * a3) >> 8))
    elif mode == 17:
        out = np.where(da[:, None] == 0, s, mix(d, (s + d) >> 1, a))
        alpha = np.where(da == 0, a, da)
    elif mode == 18:
        out = mix(d, np.minimum(s, d), a)
    elif mode == 19:
        out = mix(d, np.maximum(s, d), a)
    elif mode in (20, 21):
        smax = s.max(axis=1)
        v = d.max(axis=1)
        if mode == 20:
            nv = np.minimum(v + (((smax + 1) * a) >> 8), 255)
        else:
            nv = np.maximum(v - (((256 - smax) * a) >> 8), 0)
        out = np.where(v[:, None] == 0, nv[:, None], (d * nv[:, None]) // np.where(v == 0, 1, v)[:, None])
    elif mode == 22:
        out = mix(d, np.maximum(0, s - d), a)
    elif mode == 23:
        q = np.clip(tdiv((4335 - 16 * s) * (d - 127), 255), -127, 128)
        out = mix(d, q + 127, a)
    elif mode == 24:
        out = mix(d, 127 + tdiv((d - 127) * s, 255), a)
    elif mode == 25:
        k = ((s + 1) * a3) >> 8
        out = np.where(k == 255, 255, np.minimum(255, (255 * d) // np.where(k == 255, 1, 255 - k)))
    elif mode == 26:
        k = ((256 - s) * a3) >> 8
        out = np.where(k == 255, 0, np.clip(tdiv((d - k) * 255, np.where(k == 255, 1, 255 - k)), 0, 255))
    else:
        raise ValueError(mode)
    return np.concatenate([out, alpha[:, None]], axis=1)


def split(words):
    """uint32 0xAARRGGBB -> (n, 3) blue, green, red and (n,) alpha, as int64."""
    w = words.astype(np.int32)
    return np.stack([w & 255, (w >> 8) & 255, (w >> 16) & 255], axis=1), (w >> 24) & 255


def blocks(random_block):
    i = np.arange(N, dtype=np.int32)
    s, d = i >> 8, i & 255
    pair_colour = np.stack([s, (s * 7 + 3) & 255, 255 - s], axis=1)
    pair_pixel = np.stack([d, (d * 13 + 5) & 255, d ^ 0xA5], axis=1)
    spread = (i & 3) << 8  # bits above the coverage byte must not count
    for coverage, alpha, pixel_alpha in COMBOS:
        yield (pair_colour, np.full(N, alpha), pair_pixel, np.full(N, pixel_alpha), coverage | spread)
    combos = np.array(COMBOS, dtype=np.int32)[i % len(COMBOS)]
    yield (np.stack([s, s, s], axis=1), combos[:, 1], np.stack([d, d, d], axis=1), combos[:, 2], combos[:, 0])
    colour, pixel, coverage = random_block
    cs, ca = split(colour)
    ps, pa = split(pixel)
    yield (cs, ca, ps, pa, coverage.astype(np.int64).astype(np.int32))


def expected(mode, block):
    out = blend(mode, *block)
    return out.astype(np.uint8).tobytes()


def main():
    raw = np.frombuffer(sys.stdin.buffer.read(), dtype="<u4")
    if raw.size != 3 * N:
        sys.exit("expected %d random records on stdin, got %d words" % (N, raw.size))
    records = raw.reshape(N, 3)
    all_blocks = list(blocks((records[:, 0], records[:, 1], records[:, 2])))
    if sys.argv[1] == "crc":
        lines = []
        for mode in range(1, 27):
            # Within a block of pairs every case has one effective alpha and one pixel alpha, and
            # the result depends on the colour's alpha and the coverage only through a: blocks
            # with the same (a, pixel alpha) have the same pixels.
            by_alpha = {}
            for b, block in enumerate(all_blocks):
                key = None
                if b < len(COMBOS):
                    coverage, alpha, pixel_alpha = COMBOS[b]
                    key = (((alpha + 1) * coverage) >> 8, pixel_alpha)
                if key is None or key not in by_alpha:
                    crc = zlib.crc32(expected(mode, block))
                    if key is not None:
                        by_alpha[key] = crc
                lines.append("%d %d %d" % (mode, b, crc if key is None else by_alpha[key]))
        sys.stdout.write("\n".join(lines) + "\n")
    else:
        mode, b = int(sys.argv[2]), int(sys.argv[3])
        sys.stdout.buffer.write(expected(mode, all_blocks[b]))


if __name__ == "__main__":
    main()
