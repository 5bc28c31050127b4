"""Per-pixel numpy model of the image adjustments a style description applies to its images.

Usage: python3 style_image_model.py <operation> [parameters...] < pixels
Pixels: whitespace-separated integers r g b a per pixel, row after row. The result is printed the
same way. Operations:
  contrast <c> <b>                  k = trunc(255c), o = trunc(255b) + 127, k (v - 127) / 255 + o
  saturation <add> <factor>         8-bit HSV saturation = trunc(add) + trunc(s x factor), clamped
  invert                            value inversion: channel x (255 - m) / m, black to white
  colorize <r> <g> <b> <a> <w>      towards a main colour with alpha (w (a + 1)) / 256, brightness
                                    and saturation switches on, algorithm 0 (full brightness)
  deltas <width>                    film strip of square frames, each byte + the byte one frame up + 128
  alpha <width> <plane bytes...>    the alpha plane, later frames + first frame's alpha + 128
"""

import sys

import numpy as np


def cdiv(a, b):
    """C integer division (truncation towards zero)."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def rgb_to_hsv(r, g, b):
    v, m = max(r, g, b), min(r, g, b)
    d = v - m
    if d == 0:
        return 0, 0, v
    s = d * 255 // v
    if r == v:
        h = cdiv((g - b) * 255, 6 * d)
    elif g == v:
        h = 85 + cdiv((b - r) * 255, 6 * d)
    else:
        h = 170 + cdiv((r - g) * 255, 6 * d)
    return h % 256, s, v


def hsv_to_rgb(h, s, v):
    if s == 0:
        return v, v, v
    h6 = 6 * h
    sector, f = h6 >> 8, h6 & 255
    p = ((255 - s) * (v + 1)) >> 8
    q = ((255 - (((s + 1) * f) >> 8)) * (v + 1)) >> 8
    t = ((255 - (((s + 1) * (255 - f)) >> 8)) * (v + 1)) >> 8
    return [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v)][sector] if sector < 5 else (v, p, q)


def colorize(pixel, target):
    """A pixel tinted towards target (r, g, b, a) with the target's saturation and the full-
    brightness rule."""
    r, g, b = pixel
    vx = max(r, g, b)
    d = vx - min(r, g, b)
    ht, st, vt = rgb_to_hsv(*target[:3])
    if vt < 128:
        v = ((vx + 1) * (2 * vt + 1)) >> 8
    else:
        v = 255 - (((256 - vx) * (511 - 2 * vt)) >> 8)
    tint = hsv_to_rgb(ht, st, v)
    a = target[3]
    if a == 0:
        return r, g, b
    if a == 255:
        return tint
    return tuple((c * (255 - a) + t * a) >> 8 for c, t in zip((r, g, b), tint))


def main():
    op, params = sys.argv[1], sys.argv[2:]
    data = np.array(sys.stdin.read().split(), dtype=np.int64).reshape(-1, 4)
    out = data.copy()
    if op == "contrast":
        k = int(float(params[0]) * 255)
        o = int(float(params[1]) * 255) + 127
        for i in range(len(out)):
            for c in range(3):
                out[i, c] = min(255, max(0, cdiv(k * (int(data[i, c]) - 127), 255) + o))
    elif op == "saturation":
        add, factor = int(float(params[0])), np.float32(params[1])
        for i in range(len(out)):
            h, s, v = rgb_to_hsv(*map(int, data[i, :3]))
            s = min(255, max(0, add + int(np.float32(s) * factor)))
            out[i, :3] = hsv_to_rgb(h, s, v)
    elif op == "invert":
        for i in range(len(out)):
            m = int(max(data[i, :3]))
            out[i, :3] = (255, 255, 255) if m == 0 else [int(c) * (255 - m) // m for c in data[i, :3]]
    elif op == "colorize":
        r, g, b, a, w = map(int, params)
        target = (r, g, b, (w * (a + 1)) // 256)
        for i in range(len(out)):
            out[i, :3] = colorize(tuple(map(int, data[i, :3])), target)
    elif op == "deltas":
        width = int(params[0])
        flat = out.reshape(-1)  # bytes in pixel order; the channel order does not matter here
        frame = width * width * 4
        for j in range(frame, flat.size):
            flat[j] = (flat[j] + flat[j - frame] + 128) & 255
    elif op == "alpha":
        width = int(params[0])
        plane = np.array(params[1:], dtype=np.int64)
        frame = width * width
        alpha = plane.copy()
        for i in range(frame, plane.size):
            alpha[i] = (plane[i] + plane[i % frame] + 128) & 255
        out[:, 3] = alpha
    else:
        sys.exit("unknown operation " + op)
    print(" ".join(str(int(v)) for v in out.reshape(-1)))


if __name__ == "__main__":
    main()
