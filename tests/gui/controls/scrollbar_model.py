"""Numpy model of the scroll bar's locator and drag arithmetic, as RunNumpy runs it.

Each input row is: length L, arrow size a, minimal locator length m, minimum, maximum, position,
page, drag offset, pointer coordinate c along the bar. Each output row is: locator start,
locator end, and the position that a mouse move to c reaches while the locator is dragged with
that offset from that position.
"""

import numpy as np

rows = np.asarray(data, dtype=np.float64).reshape(-1, 9)
L, a, m, lo, hi, pos, page, offset, c = rows.T

# Locator: the page's share of the range over the track between the arrow zones.
track = L - 2 * a - 1
n = hi - lo + 1
valid = hi - lo >= 0
with np.errstate(divide="ignore", invalid="ignore"):
    s = np.where(valid, np.clip((pos - lo) / n, 0, 1), 0.0) * track
    e = np.where(valid, np.clip((pos + page - lo) / n, 0, 1), 1.0) * track
short = e - s + 1 < m
d = (m - (e - s + 1)) / 2
s = np.where(short, s - d, s)
e = np.where(short, e + d, e)
under = short & (s < 0)
e = np.where(under, e - s, e)
s = np.where(under, 0, s)
over = short & (e > track)
s = np.where(over, np.maximum(s - (e - track), 0), s)
e = np.where(over, track, e)
start = a + np.rint(s)
end = a + np.rint(e)
# No track at all: the locator covers the bar.
start = np.where(track < 0, 0, start)
end = np.where(track < 0, np.maximum(L - 1, 0), end)

# Drag: the pointer's distance from where the locator's start was grabbed, over the track.
cc = np.clip(c, 0, np.maximum(L - 1, 0))
span = L - 2 * a
with np.errstate(divide="ignore", invalid="ignore"):
    wanted = lo + np.trunc((cc - (offset + a)) * (hi + 1 - lo) / span)
wanted = np.where(span > 0, wanted, pos)
clamped = np.where(wanted < lo, lo, np.where(wanted + page - 1 > hi, hi - page + 1, wanted))

clamped = np.where(span > 0, clamped, pos)

emit(np.stack([start, end, clamped], axis=1).ravel())
