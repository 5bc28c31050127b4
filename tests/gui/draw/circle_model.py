# A float32 model of the filled circle, written from its description: for each record of
# `data` (centre x, centre y, radius, clip left, top, right, bottom) it emits the count n and
# then n triples x, y, coverage, in drawing order. Run through RTest::RunNumpy with `exec`.
import numpy as np

f32 = np.float32


def coverage(dx, dy, r):
    c = min(f32(f32(r) - np.sqrt(f32(dx * dx + dy * dy))) + f32(1), f32(1))
    if c < 0:
        return 0
    return int(np.rint(f32(c * f32(255))))  # ties to even


def fill_circle(cx, cy, r, l, t, rt, b):
    if r <= 0 or cx - r > rt or cx + r < l or cy - r > b or cy + r < t:
        return []
    y0, y1 = max(-r, t - cy), min(r, b - cy)
    out = []
    for dy in range(y0, y1 + 1):
        d = float(f32(abs(dy))) - 0.5
        h = int(np.sqrt(f32(float(r * r) - d * d)) + f32(0.5))
        xa, xb = max(-h, l - cx), min(h, rt - cx)
        if xa > xb:
            continue
        edge = (dy == y0 and y0 < 0) or dy == y1
        for dx in range(xa, xb + 1):
            full = not edge and xa < dx < xb
            out.append((cx + dx, cy + dy, 255 if full else coverage(dx, dy, r)))
    return out


result = []
for rec in data.reshape(-1, 7).astype(np.int64):
    pixels = fill_circle(*[int(v) for v in rec])
    result.append(len(pixels))
    for p in pixels:
        result.extend(p)
emit(np.array(result, dtype=np.float64))
