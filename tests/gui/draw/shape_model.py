# A model of the software drawer's shapes, written from their description: for each shape the
# pixels it touches, in drawing order, with their coverage. The oracle of RDrawerToRBitmapTest.
#
# Run through RTest::RunNumpy with `exec`: `data` holds records of nine doubles
#   kind, clip left, clip top, clip right, clip bottom, a, b, c, d
# kind 0: integer line (a, b) - (c, d); 1: floating-point line; 2: outline of the rectangle
# (a, b, c, d) in order; 3: its fill. For every record it emits the count n and then n triples
# x, y, coverage.
import math
import struct

import numpy as np


def tdiv(n, m):
    """Integer division truncated toward zero."""
    q = abs(n) // abs(m)
    return q if (n >= 0) == (m > 0) else -q


def outcode(x, y, l, t, r, b):
    return (1 if x < l else 0) | (2 if x > r else 0) | (4 if y < t else 0) | (8 if y > b else 0)


def clip_int(l, t, r, b, p, q):
    if r < l or b < t:
        return None
    (x1, y1), (x2, y2) = (p, q) if p[0] <= q[0] else (q, p)
    c1, c2 = outcode(x1, y1, l, t, r, b), outcode(x2, y2, l, t, r, b)
    if c1 & c2:
        return None
    if (c1 | c2) & 1:
        y1 += tdiv((y2 - y1) * (l - x1), x2 - x1)
        x1 = l
    if (c1 | c2) & 2:
        y2 -= tdiv((y2 - y1) * (x2 - r), x2 - x1)
        x2 = r
    c1, c2 = outcode(x1, y1, l, t, r, b), outcode(x2, y2, l, t, r, b)
    if c1 & c2:
        return None
    if (c1 | c2) & 4:
        if y1 < t:
            x1 += tdiv((t - y1) * (x2 - x1), y2 - y1)
            y1 = t
        else:
            x2 += tdiv((x2 - x1) * (t - y2), y2 - y1)
            y2 = t
    if (c1 | c2) & 8:
        if y1 > b:
            x1 -= tdiv((x2 - x1) * (y1 - b), y2 - y1)
            y1 = b
        else:
            x2 -= tdiv((x2 - x1) * (y2 - b), y2 - y1)
            y2 = b
    return (x1, y1), (x2, y2)


def sign(v):
    return (v > 0) - (v < 0)


def int_line(clip, p, q):
    l, t, r, b = clip
    ends = clip_int(l, t, r, b, p, q)
    if ends is None:
        return []
    (x0, y0), (x1, y1) = ends
    out = []
    # Major axis x when it is strictly longer; the offset to the exact line in 1/256 pixel.
    walk = [(x0, y0, x1 - x0, y1 - y0, False)] if abs(x1 - x0) > abs(y1 - y0) else \
        [(y0, x0, y1 - y0, x1 - x0, True)]
    u, v, du, dv, swapped = walk[0]
    n = abs(du)
    for k in range(n):
        # The drawn minor offset is the integer nearest to k * |dv| / n, halves going on along
        # the step; the coverage offset is 256 x (exact - drawn), truncated toward zero.
        drawn = (2 * k * abs(dv) + n) // (2 * n)
        offset = tdiv(256 * (k * abs(dv) - drawn * n), n)
        pu, pv = u + sign(du) * k, v + sign(dv) * drawn
        out.append((pu, pv, 255 - abs(offset)))
        if offset > 0:
            out.append((pu, pv + sign(dv), offset))
        elif offset < 0:
            out.append((pu, pv - sign(dv), -offset))
    if swapped:
        out = [(y, x, c) for (x, y, c) in out]
    out.append((x1, y1, 255))
    return [(x, y, c) for (x, y, c) in out if l <= x <= r and t <= y <= b]


def clip_float(l, t, r, b, p, q):
    if r <= l + 1e-10 or b <= t + 1e-10:
        return None
    (x1, y1), (x2, y2) = (p, q) if p[0] <= q[0] else (q, p)
    c1, c2 = outcode(x1, y1, l, t, r, b), outcode(x2, y2, l, t, r, b)
    if c1 & c2:
        return None
    if (c1 | c2) & 1:
        y1 = y1 + ((y2 - y1) * (l - x1)) / (x2 - x1)
        x1 = l
    if (c1 | c2) & 2:
        y2 = y2 + ((y1 - y2) * (x2 - r)) / (x2 - x1)
        x2 = r
    c1, c2 = outcode(x1, y1, l, t, r, b), outcode(x2, y2, l, t, r, b)
    if c1 & c2:
        return None
    if (c1 | c2) & 4:
        if y1 >= t:
            x2 = ((x2 - x1) * (t - y2)) / (y2 - y1) + x2
            y2 = t
        else:
            x1 = ((t - y1) * (x2 - x1)) / (y2 - y1) + x1
            y1 = t
    if (c1 | c2) & 8:
        if b >= y1:
            x2 = ((x2 - x1) * (y2 - b)) / (y1 - y2) + x2
            y2 = b
        else:
            x1 = ((x2 - x1) * (y1 - b)) / (y1 - y2) + x1
            y1 = b
    return (x1, y1), (x2, y2)


EPSILON = struct.unpack('f', struct.pack('f', 1.2e-38))[0]


def float_line(clip, p, q):
    l, t, r, b = (float(e) for e in clip)
    ends = clip_float(l, t, r, b, p, q)
    if ends is None:
        return []
    (x0, y0), (x1, y1) = ends
    dx, dy = x1 - x0, y1 - y0
    length = math.sqrt(dx * dx + dy * dy)
    if length == 0:
        ux, uy = 1.0, dy
    else:
        rec = 1 / length
        ux, uy = dx * rec, dy * rec
    samples = []
    if abs(ux) >= 0.001:
        x, y = x0, y0
        while x <= x1 + EPSILON:
            samples.append((x, y))
            x += ux
            y += uy
    elif y1 >= y0:
        x, y = x0, y0
        while y <= y1 + EPSILON:
            samples.append((x, y))
            x += ux
            y += uy
    else:
        x, y = x1, y1
        while y <= y0 + EPSILON:
            samples.append((x, y))
            x -= ux
            y -= uy
    out = []
    for x, y in samples:
        X, Y = int(x), int(y)
        fx, fy = int((x - X) * 255) & 0xFF, int((y - Y) * 255) & 0xFF
        for px, py, w in ((X + 1, Y + 1, (fx + 1) * fy), (X + 1, Y, (fx + 1) * (255 - fy)),
                          (X, Y + 1, (256 - fx) * fy), (X, Y, (256 - fx) * (255 - fy))):
            if w >= 256 and clip[0] <= px <= clip[2] and clip[1] <= py <= clip[3]:
                out.append((px, py, w >> 8))
    return out


def outline(clip, rect):
    l, t, r, b = clip
    left, top, right, bottom = rect
    rows = [(x, y) for y in (top, bottom) for x in range(left, right + 1)]
    cols = [(x, y) for x in (left, right) for y in range(top + 1, bottom)]
    return [(x, y, 255) for (x, y) in rows + cols if l <= x <= r and t <= y <= b]


def fill(clip, rect):
    l, t, r, b = clip
    left, top, right, bottom = rect
    return [(x, y, 255) for y in range(max(top, t), min(bottom, b) + 1)
            for x in range(max(left, l), min(right, r) + 1)]


result = []
for rec in data.reshape(-1, 9):
    kind = int(rec[0])
    clip = tuple(int(v) for v in rec[1:5])
    if kind == 0:
        a = [int(v) for v in rec[5:9]]
        pixels = int_line(clip, (a[0], a[1]), (a[2], a[3]))
    elif kind == 1:
        pixels = float_line(clip, (rec[5], rec[6]), (rec[7], rec[8]))
    elif kind == 2:
        pixels = outline(clip, tuple(int(v) for v in rec[5:9]))
    else:
        pixels = fill(clip, tuple(int(v) for v in rec[5:9]))
    result.append(len(pixels))
    for p in pixels:
        result.extend(p)
emit(np.array(result, dtype=np.float64))
