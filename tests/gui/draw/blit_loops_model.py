# A float32 model of the stretched, strip, rotated and arc blit loops, written from their
# geometry operation by operation (numpy float32 scalars, no fused multiply-add), with the 8-bit
# samplers and the per-pixel step of blend_model.py. The oracle of RBitmapBlitLoopsTest.
#
# argv[1]: the folder of blend_model.py. stdin: the destination image, the source image (int32
# width, int32 height, then blue, green, red, alpha bytes per pixel), then job lines:
#   family mode opacity left top right bottom clipLeft clipTop clipRight clipBottom p1 p2 ...
# families and their parameters (floats in hexadecimal or decimal):
#   stretch  srcLeft srcTop srcRight srcBottom sampling
#   h        srcLeft srcTop(int) srcRight srcBottom(int)
#   v        srcLeft(int) srcTop srcRight(int) srcBottom
#   rotated  srcLeft srcTop srcRight srcBottom sine cosine
#   arc      srcLeft srcTop srcRight srcBottom angle1 angle2
# stdout, per job: the destination after the job (each job starts from the same destination) and
# the narrowed rectangle (four int32).
import math
import struct
import sys

import numpy as np

sys.path.insert(0, sys.argv[1])
from bitmap_model import read_image  # noqa: E402
from blend_model import blend  # noqa: E402

f32 = np.float32


def num(text):
    return float.fromhex(text) if "0x" in text else float(text)


def trunc(v):
    v = float(v)
    if math.isnan(v):
        return 0
    return int(max(min(v, 1e12), -1e12))


def axis(lo, hi, s0, s1, clo, chi, size):
    step = f32(0) if hi == lo else f32(f32(s1 - s0) / f32(hi - lo))
    inv = f32(f32(1) / step) if step != 0 else f32(0)
    first, last, start, end = lo, hi, f32(s0), f32(s1)
    if first < clo:
        start = f32(start + f32(f32(clo - first) * step))
        first = clo
    if not start >= 0:
        first -= trunc(f32(start * inv))
        start = f32(0)
    if last > chi:
        end = f32(end - f32(f32(last - chi) * step))
        last = chi
    if end >= f32(size):
        last = min(last, first + trunc(f32(f32(f32(size - 1) - start) * inv)))
    return first, last, start, step


def position(i, first, start, step):
    return f32(f32(f32(i - first) * step) + start)


def bilinear(src, x, y):
    h, w = src.shape[:2]

    def base(p, size):
        b = max(trunc(p), 0)
        return min(b, size - 2) if size >= 2 else b

    x0, y0 = base(x, w), base(y, h)
    wx = int(np.rint(f32(f32(255) * f32(f32(x) - f32(x0))))) & 255
    wy = int(np.rint(f32(f32(255) * f32(f32(y) - f32(y0))))) & 255

    def lerp(p, q, wt):
        p, q = p.astype(np.int64), q.astype(np.int64)
        return p if wt == 0 else q if wt == 255 else (q * wt + p * (255 - wt)) >> 8

    x1 = x0 + 1 if w >= 2 else x0
    y1 = y0 + 1 if h >= 2 else y0
    upper = lerp(src[y0, x0], src[y0, x1], wx)
    lower = lerp(src[y1, x0], src[y1, x1], wx)
    return lerp(upper, lower, wy)


def nearest(src, x, y):
    return src[int(np.rint(y)), int(np.rint(x))].astype(np.int64)


def stretch(src, rect, clip, p):
    L, T, R, B = rect
    s0x, s0y, s1x, s1y = [f32(v) for v in p[:4]]
    sampling = int(p[4])
    h, w = src.shape[:2]
    if R < L or B < T or s0x > s1x or s0y > s1y:
        return rect, []
    fx, lx, sx, kx = axis(L, R, s0x, s1x, clip[0], clip[2], w)
    fy, ly, sy, ky = axis(T, B, s0y, s1y, clip[1], clip[3], h)
    out = []
    sample = nearest if sampling == 0 or w < 2 or h < 2 else bilinear
    for y in range(fy, ly + 1):
        py = min(position(y, fy, sy, ky), f32(h - 1))
        for x in range(fx, lx + 1):
            px = min(position(x, fx, sx, kx), f32(w - 1))
            out.append((x, y, sample(src, px, py)))
    return (fx, fy, lx, ly), out


def strip(src, rect, clip, p, vertical):
    # The vertical strip is the horizontal one on transposed images.
    L, T, R, B = rect
    h, w = src.shape[:2]
    if vertical:
        L, T, R, B = T, L, B, R
        clip = (clip[1], clip[0], clip[3], clip[2])
        src = src.transpose(1, 0, 2)
        h, w = w, h
        p = [p[1], p[0], p[3], p[2]]
    s0, r_top, s1, r_bottom = f32(p[0]), int(p[1]), f32(p[2]), int(p[3])
    if R < L or B < T or s0 > s1 or r_top > r_bottom:
        return rect, []
    fx, lx, sx, kx = axis(L, R, s0, s1, clip[0], clip[2], w)
    fy, ly = max(T, clip[1]), min(B, clip[3])
    narrowed = (fx, fy, lx, ly)
    out = []
    r0 = max(r_top, 0)
    n = min(r_bottom, h - 1) - r0 + 1
    if lx >= fx and ly >= fy and n >= 1:
        sample = nearest if w < 2 or h < 2 else bilinear
        for y in range(fy, ly + 1):
            row = f32(r0 + (y - T) % n)
            for x in range(fx, lx + 1):
                px = min(position(x, fx, sx, kx), f32(w - 1))
                out.append((x, y, sample(src, px, row)))
    if vertical:
        narrowed = (narrowed[1], narrowed[0], narrowed[3], narrowed[2])
        out = [(y, x, s) for (x, y, s) in out]
    return narrowed, out


def rotated(src, rect, clip, p):
    L, T, R, B = rect
    sl, st, sr, sb, s, c = [f32(v) for v in p]
    h, w = src.shape[:2]
    cl = (max(L, clip[0]), max(T, clip[1]), min(R, clip[2]), min(B, clip[3]))
    if cl[2] < cl[0] or cl[3] < cl[1]:
        return cl, []
    cx, cy = f32(f32(sr + sl) * f32(0.5)), f32(f32(sb + st) * f32(0.5))
    ox, oy = f32(sl - cx), f32(st - cy)
    spx, spy = f32(sr - sl), f32(sb - st)
    with np.errstate(divide="ignore", invalid="ignore"):
        ix, iy = f32(f32(1) / f32(R - L)), f32(f32(1) / f32(B - T))
        out = []
        for y in range(cl[1], cl[3] + 1):
            v = f32(f32(f32(f32(y - T) * spy) * iy) + oy)
            for x in range(cl[0], cl[2] + 1):
                u = f32(f32(f32(f32(x - L) * spx) * ix) + ox)
                X = f32(f32(f32(u * c) + cx) - f32(v * s))
                if not (sl <= X <= sr):
                    continue
                Y = f32(f32(v * c) + f32(f32(u * s) + cy))
                if not (st <= Y <= sb):
                    continue
                X = min(max(X, f32(0)), f32(w - 1))
                Y = min(max(Y, f32(0)), f32(h - 1))
                out.append((x, y, bilinear(src, X, Y)))
    return cl, out


def arc(src, rect, clip, p):
    L, T, R, B = rect
    s0x, s0y, s1x, s1y = [f32(v) for v in p[:4]]
    a1, a2 = p[4], p[5]
    h, w = src.shape[:2]
    if R < L or B < T or s0x > s1x or s0y > s1y:
        return rect, []
    cx, cy = (L + R) * 0.5, (T + B) * 0.5
    fx, lx, sx, kx = axis(L, R, s0x, s1x, clip[0], clip[2], w)
    fy, ly, sy, ky = axis(T, B, s0y, s1y, clip[1], clip[3], h)
    lo, hi = min(a1, a2), max(a1, a2)
    out = []
    for y in range(fy, ly + 1):
        for x in range(fx, lx + 1):
            dx, dy = x - cx, y - cy
            t0 = 0.0 if abs(dx) < 1e-10 and abs(dy) < 1e-10 else math.atan2(dy, dx)
            t = t0 + 4.71238898038469
            if t > 6.283185307179586:
                t = t0 - 1.5707963267948966
            if not (lo <= t <= hi):
                continue
            col = min(trunc(position(x, fx, sx, kx)), w - 1)
            row = min(trunc(position(y, fy, sy, ky)), h - 1)
            out.append((x, y, src[row, col].astype(np.int64)))
    return (fx, fy, lx, ly), out


def main():
    data = sys.stdin.buffer.read()
    dst, offset = read_image(data, 0)
    src, offset = read_image(data, offset)
    cache = {}
    result = b""
    for line in data[offset:].decode().split("\n"):
        if not line.strip():
            continue
        f = line.split()
        family, mode, opacity = f[0], int(f[1]), int(f[2])
        rect, clip = tuple(int(v) for v in f[3:7]), tuple(int(v) for v in f[7:11])
        params = [num(v) for v in f[11:]]
        key = (family, rect, clip, tuple(params))
        if key not in cache:
            if family == "stretch":
                cache[key] = stretch(src, rect, clip, params)
            elif family in ("h", "v"):
                cache[key] = strip(src, rect, clip, params, family == "v")
            elif family == "rotated":
                cache[key] = rotated(src, rect, clip, params)
            elif family == "arc":
                cache[key] = arc(src, rect, clip, params)
            else:
                raise SystemExit("unknown family " + family)
        narrowed, samples = cache[key]
        img = dst.astype(np.int64)
        if samples:
            xs = np.array([x for x, _, _ in samples])
            ys = np.array([y for _, y, _ in samples])
            s = np.array([v for _, _, v in samples], dtype=np.int64)
            d = img[ys, xs]
            img[ys, xs] = blend(mode, s[:, :3], s[:, 3], d[:, :3], d[:, 3], np.full(len(xs), opacity))
        h, w = img.shape[:2]
        result += struct.pack("<ii", w, h) + img.astype(np.uint8).tobytes() + struct.pack("<iiii", *narrowed)
    sys.stdout.buffer.write(result)


main()
