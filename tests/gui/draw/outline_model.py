# A float32 model of the circle outline and the rounded-rectangle outline, written from their
# descriptions: for each record of `data` (kind, a, b, c, d, radius, clip left, top, right, bottom)
# it emits the count n and then n triples x, y, coverage, in drawing order. Kind 0 is the circle
# of the radius around (a, b); kind 1 the outline of the ordered rectangle (a, b, c, d). Run
# through RTest::RunNumpy with `exec`.
import numpy as np

f32 = np.float32


def arc(v, a):
    """The outer pixel's offset u and its coverage at column offset v of a circle of radius a."""
    s = np.sqrt(f32((a + v) * (a - v)))
    u = int(f32(s + f32(1)))
    f = abs(f32(f32(u) - s))
    c = int(f32(f32(255) - f32(f32(255) * f))) & 255
    return u, c


def corner_arcs(xl, xr, yt, yb, a):
    out = []

    def four(v, u, c):
        out.extend([(xr + v, yb + u, c), (xr + v, yt - u, c), (xl - v, yb + u, c), (xl - v, yt - u, c)])

    def eight(v, u, c):
        four(v, u, c)
        out.extend([(xr + u, yb + v, c), (xr + u, yt - v, c), (xl - u, yb + v, c), (xl - u, yt - v, c)])

    v = 1
    u, c = arc(v, a)
    while v + 1 < u:
        eight(v, u, c)
        eight(v, u - 1, 255 - c)
        v += 1
        u, c = arc(v, a)
    if v < u:
        eight(v, u, c)
        four(v, u - 1, 255 - c)
    else:
        four(v, u, c)
    return out


def ring(x, y, r):
    if r < 0:
        return []
    out = [(x, y + r, 255), (x, y - r, 255), (x + r, y, 255), (x - r, y, 255)]
    return out if r == 0 else out + corner_arcs(x, x, y, y, r)


def round_outline(left, top, right, bottom, radius):
    a = min(radius, (right - left) // 2, (bottom - top) // 2)
    if a <= 0:
        out = [(x, top, 255) for x in range(left, right + 1)]
        if bottom != top:
            out += [(x, bottom, 255) for x in range(left, right + 1)]
        out += [(left, y, 255) for y in range(top + 1, bottom)]
        if right != left:
            out += [(right, y, 255) for y in range(top + 1, bottom)]
        return out
    xl, xr, yt, yb = left + a, right - a, top + a, bottom - a
    out = [(x, top, 255) for x in range(xl, xr)] + [(x, bottom, 255) for x in range(xl, xr)]
    out += [(left, y, 255) for y in range(yt, yb)] + [(right, y, 255) for y in range(yt, yb)]
    out += [(xr, bottom, 255), (xr, top, 255), (right, yb, 255), (left, yb, 255)]
    return out + corner_arcs(xl, xr, yt, yb, a)


result = []
for rec in data.reshape(-1, 10).astype(np.int64):
    kind, a, b, c, d, radius, cl, ct, cr, cb = [int(v) for v in rec]
    shape = ring(a, b, radius) if kind == 0 else round_outline(a, b, c, d, radius)
    pixels = [p for p in shape if cl <= p[0] <= cr and ct <= p[1] <= cb]
    result.append(len(pixels))
    for p in pixels:
        result.extend(p)
emit(np.array(result, dtype=np.float64))
