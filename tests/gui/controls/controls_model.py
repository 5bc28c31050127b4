"""Pixel model of the plain look of a knob, a slider's track and a check box.

Usage: controls_model.py screenshot.png shape value knob track box

  shape, value   colours "r,g,b" (style colour 1 and the value colour)
  knob           "x,y,side,p": the knob's square and its normalized value
  track          "left,top,right,bottom,p": the slider's track and its value
  box            "left,top,right,bottom,state": the check box's box and its state

The model places the shapes from the geometry alone: a disc of radius side/2 - 2 about the
square's centre with an indicator 3 pixels wide from the centre to 80 % of the radius, at
-135 + 270 p degrees clockwise from straight up; the track filled in the value colour over the
first round(p x width) columns; the box's one-pixel frame, and for a checked box its mark inset
by 3 pixels. Pixels within a pixel or two of an edge are left out. Prints one line per wrong
pixel class and exits 1 when any pixel is further than 12 from its colour in a channel.
"""

import math
import sys

import numpy as np
from PIL import Image


def colour(text):
    return np.array([int(v) for v in text.split(",")], dtype=np.int32)


def main():
    image = np.asarray(Image.open(sys.argv[1]).convert("RGB"), dtype=np.int32)
    shape, value = colour(sys.argv[2]), colour(sys.argv[3])
    kx, ky, side, kp = [float(v) for v in sys.argv[4].split(",")]
    tl, tt, tr, tb, tp = [float(v) for v in sys.argv[5].split(",")]
    bl, bt, br, bb, state = [int(v) for v in sys.argv[6].split(",")]
    height, width, _ = image.shape
    ys, xs = np.mgrid[0:height, 0:width]
    px, py = xs + 0.5, ys + 0.5
    checks = []

    # Knob.
    side = int(side)
    cx, cy = kx + side // 2 + 0.5, ky + side // 2 + 0.5
    radius = side // 2 - 2
    angle = math.radians(-135.0 + 270.0 * kp)
    dx, dy = math.sin(angle), -math.cos(angle)
    length = 0.8 * radius
    rx, ry = px - cx, py - cy
    along = rx * dx + ry * dy
    across = np.abs(-rx * dy + ry * dx)
    inside = np.hypot(rx, ry) < radius - 1.5
    indicator = inside & (along > 0.5) & (along < length - 0.5) & (across < 0.5)
    body = inside & ((along < -2.0) | (along > length + 2.0) | (across > 2.5))
    checks += [("knob indicator", indicator, value), ("knob body", body, shape)]

    # Track.
    tl, tt, tr, tb = int(tl), int(tt), int(tr), int(tb)
    filled_end = tl + int(round(tp * (tr - tl + 1))) - 1
    row = (ys >= tt) & (ys <= tb)
    checks += [("track filled", row & (xs >= tl) & (xs < filled_end), value),
               ("track empty", row & (xs > filled_end + 1) & (xs <= tr), shape)]

    # Check box.
    frame = (((xs == bl) | (xs == br)) & (ys >= bt) & (ys <= bb)) | (((ys == bt) | (ys == bb)) & (xs >= bl) & (xs <= br))
    mark = (xs >= bl + 3) & (xs <= br - 3) & (ys >= bt + 3) & (ys <= bb - 3)
    checks.append(("box frame", frame, shape))
    if state == 1:
        checks.append(("box mark", mark, value))

    bad = False
    for name, mask, expected in checks:
        count = int(mask.sum())
        if count == 0:
            print(f"{name}: no pixels to check")
            bad = True
            continue
        difference = np.abs(image[mask] - expected).max(axis=1)
        wrong = int((difference > 12).sum())
        if wrong:
            print(f"{name}: {wrong} of {count} pixels differ (max {int(difference.max())})")
            bad = True
    if state == 0:
        marked = int((np.abs(image[mark] - value).max(axis=1) <= 12).sum())
        if marked:
            print(f"box mark: {marked} pixels in the value colour on an unchecked box")
            bad = True
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
