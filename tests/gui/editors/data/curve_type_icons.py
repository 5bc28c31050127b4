# A model of the 13 curve-type icons of the envelope graph menu, written from the drawing rules
# (anti-aliased line splats, a disc of coverage, the shape table), emitted as 13 x 48 x 48 bytes.
# Appended to the RunNumpy prologue (numpy as np, emit).
import math

SIZE = 48


def add(mask, x, y, amount):
    if 0 <= x < SIZE and 0 <= y < SIZE:
        mask[y, x] = min(255, int(mask[y, x]) + amount)


def draw_line(mask, x1, y1, x2, y2, alpha=255):
    if x1 > x2:
        x1, y1, x2, y2 = x2, y2, x1, y1
    dx, dy = x2 - x1, y2 - y1
    length = math.sqrt(dx * dx + dy * dy)
    sx, sy = (dx / length, dy / length) if length != 0 else (1.0, dy)
    a = alpha + 1

    def splat(x, y):
        ix, iy = int(x), int(y)
        fx, fy = int((x - ix) * 255) & 255, int((y - iy) * 255) & 255
        for px, py, w in ((ix + 1, iy + 1, (fx + 1) * fy), (ix + 1, iy, (fx + 1) * (255 - fy)),
                          (ix, iy + 1, (256 - fx) * fy), (ix, iy, (256 - fx) * (255 - fy))):
            h = w >> 8
            if h:
                add(mask, px, py, (a * h) >> 8)

    if abs(sx) >= 0.001:
        x, y = x1, y1
        while x <= x2 + 1.2e-38:
            splat(x, y)
            x += sx
            y += sy
    else:
        x, y, last = x1, min(y1, y2), max(y1, y2)
        while y <= last + 1.2e-38:
            splat(x, y)
            x += sx
            y += abs(sy)


def fill_disk(mask, cx, cy, r, alpha=255):
    f = np.float32
    a = alpha + 1
    first, last = max(-r, -cy), min(r, SIZE - 1 - cy)
    for dy in range(first, last + 1):
        rim = f(abs(dy)) - f(0.5)
        half = int(np.sqrt(f(r * r) - rim * rim) + f(0.5))
        x0, x1 = max(-half, -cx), min(half, SIZE - 1 - cx)
        every = (dy == first and dy < 0) or dy == last
        for dx in range(x0, x1 + 1):
            if every or dx in (x0, x1):
                c = min(f(1), f(r) - np.sqrt(f(dx * dx + dy * dy)) + f(1))
                c = max(c, f(0))
                amount = (int(np.rint(c * f(255))) * a) >> 8
            else:
                amount = (a * 255) >> 8
            add(mask, cx + dx, cy + dy, amount)


def frac(v):
    return v - math.floor(v)


def shape(code, j, u):
    if code == 0:
        return u * u
    if code == 1:
        return u * u * u * u
    if code == 2:
        return 1 - math.pow(max(0.0, 1 - math.pow(u, 14.879731724872837)), 0.06720551273974976)
    if code == 3:
        t = 1 - math.sqrt(1 - u)
        return 1.2 * t - 0.2 * t * t
    if code == 4:
        if u < 0.5:
            w = 2 * u
            return 0.5 * (0.9 * w * w * w * w + 0.1 * w)
        w = 2 * u - 1
        return 0.5 + 0.5 * (-0.9 * w * w * w * w + 3.6 * w * w * w - 5.4 * w * w + 3.7 * w)
    if code == 5:
        if u < 0.5:
            return 0.5 * (1 - math.pow(max(0.0, 1 - math.pow(2 * u, 6.578813478960581)), 0.15200309344505006))
        return 0.5 + 0.5 * (1 - math.pow(max(0.0, 1 - math.pow(2 * u - 1, 0.30102999566398114)), 3.321928094887363))
    if code in (6, 7):
        return 3 * u * u * u - 4 * u * u + 2 * u
    if code == 10:
        return frac(j * 0.07142857142857142)
    if code == 11:
        return 1 - abs(2 * frac(j * 0.05952380952380952) - 1)
    if code == 12:
        return 0.5 + 0.5 * math.sin(j * 0.3739991254273563 - math.pi / 2)


def icon(code):
    mask = np.zeros((SIZE, SIZE), dtype=np.int64)
    pen = [3.0, 45.0]

    def line_to(x, y):
        draw_line(mask, pen[0], pen[1], x, y)
        pen[0], pen[1] = x, y

    if code == 8:
        for p in ((13.5, 45), (13.5, 31.14), (24, 31.14), (24, 17.28), (34.5, 17.28), (34.5, 3), (45, 3)):
            line_to(float(p[0]), float(p[1]))
        return mask
    if code == 9:
        for p in ((3, 3), (13.5, 3), (13.5, 45), (24, 45), (24, 3), (34.5, 3), (34.5, 45), (45, 45), (45, 3)):
            line_to(float(p[0]), float(p[1]))
        return mask
    for j in range(1, 42):
        u = j * 0.023809523809523808
        x, y = j + 3.0, 45 - 42 * shape(code, j, u)
        if abs(x - pen[0]) >= 1e-10 or abs(y - pen[1]) >= 1e-10:
            line_to(x, y)
        if j == 21 and code in (0, 1, 2, 4, 5):
            fill_disk(mask, 24, int(y), 2)
    if code == 2 and (abs(45 - pen[0]) >= 1e-10 or abs(3 - pen[1]) >= 1e-10):
        line_to(45.0, 3.0)
    if code == 3:
        fill_disk(mask, 45, 37, 2)
    return mask


emit(np.stack([icon(code) for code in range(13)]))
