# Model of the waveform renderer for RSampleBufferDrawingTest, run by RTest::RunNumpy: the input
# is one case (see the test's Describe) and the output the BGRA bytes of the bitmap, row by row.
# Written from the drawing rules alone: integer Bresenham walk with 8-bit coverage for strokes,
# per-pixel minimum/maximum runs for the envelope, both blended half and half with the pixel.
import math
import numpy as np

d = list(data)
vertical, scale, vmin, vmax = int(d[0]), int(d[1]), d[2], d[3]
width, height, nchan, first, last, length = (int(v) for v in d[4:10])
colours = [tuple(int(v) for v in d[10:14]), tuple(int(v) for v in d[14:18])]
samples = np.array(d[18:], dtype=np.float32).reshape(nchan, length)
img = np.zeros((height, width, 4), dtype=np.int64)  # transparent black, BGRA


def scaled(x):
    x = np.float32(x)
    m = abs(float(x))
    if scale == 1:
        return m
    if scale == 2:
        return float(np.float32(x * x))
    if scale == 3:
        return float(np.float32(1 + math.log(m) / math.log(1e4))) if m >= float(np.float32(1e-4)) else 0.0
    if scale == 4:
        return float(np.float32(1 + math.log(m) / math.log(1e6))) if m >= float(np.float32(1e-6)) else 0.0
    return float(x)


depth = width if vertical else height
span = height if vertical else width


def coord(v):
    return int((vmax - v) * (depth / (vmax - vmin)))


def blend(px, colour, a):
    if px[3] == 0:
        px[0:3] = colour[0:3]
        px[3] = a
        return
    if a == 0:
        return
    for c in range(3):
        half = (colour[c] + px[c]) >> 1
        px[c] = half if a == 255 else (px[c] * (255 - a) + half * a) >> 8


def plot(x, y, colour, cover):
    if 0 <= x < width and 0 <= y < height:
        px = img[y, x]
        blend(px, colour, ((colour[3] + 1) * cover) >> 8)
        px[3] = max(px[3], ((240 + 1) * cover) >> 8)


def outcode(x, y):
    return (1 if x < 0 else 0) | (2 if x > width - 1 else 0) | (4 if y < 0 else 0) | (8 if y > height - 1 else 0)


def cdiv(a, b):
    # C++ integer division truncates toward zero.
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def clip(p, q):
    # The integer clip of the drawing code over the whole bitmap: ends in x order, the vertical
    # edges first, then the top and bottom with the codes from before the top clip.
    left, top, right, bottom = 0, 0, width - 1, height - 1
    (x1, y1), (x2, y2) = (p, q) if p[0] <= q[0] else (q, p)
    c1, c2 = outcode(x1, y1), outcode(x2, y2)
    if c1 & c2:
        return None
    either = c1 | c2
    if either & 1:
        y1 += cdiv((y2 - y1) * (left - x1), x2 - x1)
        x1 = left
    if either & 2:
        y2 -= cdiv((y2 - y1) * (x2 - right), x2 - x1)
        x2 = right
    c1, c2 = outcode(x1, y1), outcode(x2, y2)
    if c1 & c2:
        return None
    v = c1 | c2
    if v & 4:
        if y1 < top:
            x1 += cdiv((top - y1) * (x2 - x1), y2 - y1)
            y1 = top
        else:
            x2 += cdiv((x2 - x1) * (top - y2), y2 - y1)
            y2 = top
    if v & 8:
        if y1 > bottom:
            x1 -= cdiv((x2 - x1) * (y1 - bottom), y2 - y1)
            y1 = bottom
        else:
            x2 -= cdiv((x2 - x1) * (y2 - bottom), y2 - y1)
            y2 = bottom
    a, b = (x1, y1), (x2, y2)
    return (b, a) if p[0] > q[0] else (a, b)


def line(p, q, colour):
    c = clip(p, q)
    if c is None:
        return
    (x0, y0), (x1, y1) = c
    dx, dy = x1 - x0, y1 - y0
    along_x = abs(dx) > abs(dy)
    major, minor = (abs(dx), abs(dy)) if along_x else (abs(dy), abs(dx))
    mstep = -1 if (dx if along_x else dy) < 0 else 1
    nstep = -1 if (dy if along_x else dx) < 0 else 1
    a, b = (x0, y0) if along_x else (y0, x0)
    e = -major
    for _ in range(major):
        f = int((e + major) * 256 / (2 * major))  # truncation toward zero
        pts = [(a, b, 255 - abs(f))]
        if f != 0:
            pts.append((a, b + (nstep if f > 0 else -nstep), abs(f)))
        for (u, v, cover) in pts:
            plot(u, v, colour, cover) if along_x else plot(v, u, colour, cover)
        e += 2 * minor
        if e >= 0:
            e -= 2 * major
            b += nstep
        a += mstep


n = last - first
for ch in range(nchan):
    colour = colours[ch & 1]
    s = samples[ch, first:last + 1]
    if n < span:
        if n == 0:
            v = coord(scaled(s[0]))
            if vertical:
                line((v, height), (v, 0), colour)
            else:
                line((0, v), (width, v), colour)
            continue
        pen = (width // 2, height - 1) if vertical else (0, height // 2)
        for i in range(n + 1):
            v = coord(scaled(s[i]))
            pt = (v, (n - i) * height // n) if vertical else (i * width // n, v)
            if pt != pen:
                line(pen, pt, colour)
                pen = pt
    else:
        count = n + 1
        pmin = pmax = 0.0
        a = ((colour[3] * 255) + 255) >> 8
        for k in range(span):
            lo_i, hi_i = k * count // span, (k + 1) * count // span
            lo, hi = (float(s[lo_i:hi_i].min()), float(s[lo_i:hi_i].max())) if hi_i > lo_i else (0.0, 0.0)
            lo, hi = max(lo, -1.0), min(hi, 1.0)
            hi, lo = max(hi, pmin), min(lo, pmax)
            pmin, pmax = lo, hi
            if scale not in (1, 2, 3, 4) or lo >= 0 or hi <= 0:
                r0, r1 = coord(scaled(hi)), coord(scaled(lo))
            else:
                r0, r1 = coord(scaled(max(-lo, hi))), (width - 1 if vertical else height - 1)
            r0, r1 = sorted((r0, r1))
            r0, r1 = max(r0, 0), min(r1, depth - 1)
            pos = span - 1 - k if vertical else k
            for v in range(r0, r1 + 1):
                px = img[pos, v] if vertical else img[v, pos]
                blend(px, colour, a)
                px[3] = max(px[3], 240)

emit(img.reshape(-1).astype(np.float64))
