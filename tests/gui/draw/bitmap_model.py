# A numpy model of the bitmap operations' integer and single-precision formulas, the oracle of
# RBitmapModelTest. Images travel as int32 width, int32 height, then width x height pixels of
# four bytes (blue, green, red, alpha). stdin holds the destination image, then the source image;
# stdout gets the resulting destination image, then the written-back rectangle (four int32).
# argv[1] is the operation, the rest its parameters (floats may be given in hexadecimal).
import struct
import sys

import numpy as np

f32 = np.float32


def read_image(data, offset):
    w, h = struct.unpack_from("<ii", data, offset)
    offset += 8
    img = np.frombuffer(data, dtype=np.uint8, count=w * h * 4, offset=offset).reshape(h, w, 4).copy()
    return img, offset + w * h * 4


def write_image(img, rect):
    h, w = img.shape[:2]
    out = struct.pack("<ii", w, h) + np.ascontiguousarray(img, dtype=np.uint8).tobytes()
    out += struct.pack("<iiii", *rect)
    sys.stdout.buffer.write(out)


def num(text):
    return float.fromhex(text) if "0x" in text else float(text)


def trunc_int(v):
    v = float(v)
    if not (-2147483648.0 < v < 2147483648.0):
        return -1
    return int(v)


def rint(v):
    return int(np.rint(v))


def mix(p0, p1, w):
    if w == 0:
        return p0
    if w == 255:
        return p1
    return (p1.astype(np.int64) * w + p0.astype(np.int64) * (255 - w)) >> 8


def bilinear(src, x, y):
    h, w = src.shape[:2]

    def base(p, size):
        b = trunc_int(p)
        if b < 0:
            return 0
        if size >= 2 and b >= size - 1:
            b = size - 2
        return b

    def weight(p, b):
        return min(max(rint(f32(f32(p) - f32(b)) * f32(255)), 0), 255)

    x0, y0 = base(x, w), base(y, h)
    wx, wy = weight(x, x0), weight(y, y0)
    p0 = src[y0, x0].astype(np.int64)
    top = mix(p0, src[y0, x0 + 1].astype(np.int64), wx) if w >= 2 else p0
    bottom = p0
    if h >= 2:
        r1 = src[y0 + 1].astype(np.int64)
        bottom = mix(r1[x0], r1[x0 + 1], wx) if w >= 2 else r1[x0]
    return mix(top, bottom, wy)


def catmull(a, b, c, d, t):
    a, b, c, d, t = f32(a), f32(b), f32(c), f32(d), f32(t)
    inner = f32(f32(f32(a - f32(f32(2.5) * b)) + f32(f32(2) * c)) - f32(f32(0.5) * d))
    # t x 0.5 x (...) associates left to right, as in the C++ expression.
    cubic = f32(f32(t * f32(0.5)) * f32(f32(d - a) + f32(f32(3) * f32(b - c))))
    return f32(b + f32(t * f32(f32(f32(0.5) * f32(c - a)) + f32(t * f32(inner + cubic)))))


def clamp_byte(v):
    v = float(v)
    if not v > 0:
        return 0
    if v > 255:
        return 255
    return int(v)


def bicubic(src, x, y):
    h, w = src.shape[:2]
    x0, y0 = trunc_int(x), trunc_int(y)
    t = min(max(f32(f32(x) - f32(x0)), f32(0)), f32(1))
    u = min(max(f32(f32(y) - f32(y0)), f32(0)), f32(1))
    cols = [min(max(x0 - 1 + i, 0), w - 1) for i in range(4)]
    rows = [min(max(y0 - 1 + i, 0), h - 1) for i in range(4)]
    out = np.zeros(4, dtype=np.int64)
    for k in range(4):
        vals = [clamp_byte(catmull(*[int(src[r, c, k]) for c in cols], t)) for r in rows]
        out[k] = clamp_byte(catmull(*vals, u))
    return out


def clip_stretch(rect, clip, s, sw, sh):
    L, T, R, B = rect
    sx0, sy0, sx1, sy1 = [f32(v) for v in s]
    if R < L or B < T or sx0 > sx1 or sy0 > sy1:
        return None
    kx = f32(0) if R == L else f32(f32(sx1 - sx0) / f32(R - L))
    ky = f32(0) if B == T else f32(f32(sy1 - sy0) / f32(B - T))
    ix = f32(0) if kx == 0 else f32(f32(1) / kx)
    iy = f32(0) if ky == 0 else f32(f32(1) / ky)
    if L < clip[0]:
        sx0 = f32(sx0 + f32(f32(clip[0] - L) * kx))
        L = clip[0]
    if T < clip[1]:
        sy0 = f32(sy0 + f32(f32(clip[1] - T) * ky))
        T = clip[1]
    if sx0 < 0:
        L -= trunc_int(f32(sx0 * ix))
        sx0 = f32(0)
    if sy0 < 0:
        T -= trunc_int(f32(sy0 * iy))
        sy0 = f32(0)
    if R > clip[2]:
        sx1 = f32(sx1 - f32(f32(R - clip[2]) * kx))
        R = clip[2]
    if B > clip[3]:
        sy1 = f32(sy1 - f32(f32(B - clip[3]) * ky))
        B = clip[3]
    if f32(sw) <= sx1:
        R = min(R, L + trunc_int(f32(f32(f32(sw - 1) - sx0) * ix)))
    if f32(sh) <= sy1:
        B = min(B, T + trunc_int(f32(f32(f32(sh - 1) - sy0) * iy)))
    return (L, T, R, B), kx, ky, sx0, sy0


def stretch(dst, src, rect, clip, s, alpha, mode):
    sh, sw = src.shape[:2]
    mapped = clip_stretch(rect, clip, s, sw, sh)
    if mapped is None:
        return rect
    (L, T, R, B), kx, ky, sx0, sy0 = mapped
    if R < L or B < T:
        return (L, T, R, B)
    nearest = mode == 0 or sw == 1 or sh == 1
    for y in range(T, B + 1):
        sy = f32(f32(f32(y - T) * ky) + sy0)
        for x in range(L, R + 1):
            sx = f32(f32(f32(x - L) * kx) + sx0)
            if nearest:
                p = src[min(max(rint(sy), 0), sh - 1), min(max(rint(sx), 0), sw - 1)].astype(np.int64)
            elif mode == 1:
                p = bilinear(src, sx, sy)
            else:
                p = bicubic(src, sx, sy)
            p = p.copy()
            p[3] = ((p[3] + 1) * alpha) >> 8
            dst[y, x] = p
    return (L, T, R, B)


def rotated(dst, src, rect, clip, s, sine, cosine, alpha):
    L, T, R, B = rect
    sL, sT, sR, sB = [f32(v) for v in s]
    cx = f32(f32(sR + sL) * f32(0.5))
    cy = f32(f32(sB + sT) * f32(0.5))
    ix = f32(f32(1) / f32(R - L))
    iy = f32(f32(1) / f32(B - T))
    sine, cosine = f32(sine), f32(cosine)
    cl = (max(L, clip[0]), max(T, clip[1]), min(R, clip[2]), min(B, clip[3]))
    for y in range(cl[1], cl[3] + 1):
        v = f32(f32(f32(f32(y - T) * f32(sB - sT)) * iy) + f32(sT - cy))
        for x in range(cl[0], cl[2] + 1):
            u = f32(f32(f32(f32(x - L) * f32(sR - sL)) * ix) + f32(sL - cx))
            X = f32(f32(f32(u * cosine) + cx) - f32(v * sine))
            Y = f32(f32(v * cosine) + f32(f32(u * sine) + cy))
            if sL <= X <= sR and sT <= Y <= sB:
                p = bilinear(src, X, Y).copy()
                p[3] = ((p[3] + 1) * alpha) >> 8
                dst[y, x] = p
    return cl


def copyrect(dst, src, rect, clip, point):
    L, T, R, B = rect
    x, y = point
    if R < L or B < T:
        return rect
    if L < clip[0]:
        x += clip[0] - L
        L = clip[0]
    if T < clip[1]:
        y += clip[1] - T
        T = clip[1]
    if x < 0:
        L -= x
        x = 0
    if y < 0:
        T -= y
        y = 0
    R, B = min(R, clip[2]), min(B, clip[3])
    sh, sw = src.shape[:2]
    if x + (R - L) >= sw:
        R = L + sw - x - 1
    if y + (B - T) >= sh:
        B = T + sh - y - 1
    if R >= L and B >= T:
        dst[T:B + 1, L:R + 1] = src[y:y + B - T + 1, x:x + R - L + 1]
    return (L, T, R, B)


def half(src):
    h, w = src.shape[0] // 2, src.shape[1] // 2
    q = src[:2 * h, :2 * w].astype(np.int64).reshape(h, 2, w, 2, 4)
    blocks = q.transpose(0, 2, 1, 3, 4).reshape(h, w, 4, 4)  # [j, i, pixel, channel]
    a = blocks[:, :, :, 3]
    asum = a.sum(axis=2)
    out = np.zeros((h, w, 4), dtype=np.int64)
    plain = blocks[:, :, :, :3].sum(axis=2) >> 2
    weighted = (blocks[:, :, :, :3] * a[:, :, :, None]).sum(axis=2) // np.maximum(asum, 1)[:, :, None]
    out[:, :, :3] = np.where((asum == 4 * 255)[:, :, None], plain,
                             np.where((asum > 0)[:, :, None], weighted, blocks[:, :, 0, :3]))
    out[:, :, 3] = asum >> 2
    return out


def main():
    data = sys.stdin.buffer.read()
    dst, offset = read_image(data, 0)
    src, offset = read_image(data, offset)
    op, args = sys.argv[1], sys.argv[2:]
    ints = lambda a: [int(v) for v in a]
    if op == "copyrect":
        rect, clip, point = ints(args[0:4]), ints(args[4:8]), ints(args[8:10])
        out = copyrect(dst, src, rect, clip, point)
        write_image(dst, out)
    elif op == "stretch":
        rect, clip = ints(args[0:4]), ints(args[4:8])
        s = [num(v) for v in args[8:12]]
        out = stretch(dst, src, rect, clip, s, int(args[12]), int(args[13]))
        write_image(dst, out)
    elif op == "rotated":
        rect, clip = ints(args[0:4]), ints(args[4:8])
        s = [num(v) for v in args[8:12]]
        out = rotated(dst, src, rect, clip, s, num(args[12]), num(args[13]), int(args[14]))
        write_image(dst, out)
    elif op == "rotate90":
        write_image(np.rot90(src, k=-1), (0, 0, 0, 0))
    elif op == "flip":
        write_image(src[::-1], (0, 0, 0, 0))
    elif op == "half":
        write_image(half(src), (0, 0, 0, 0))
    else:
        raise SystemExit("unknown operation " + op)


if __name__ == "__main__":
    main()
