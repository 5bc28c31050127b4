# Two models of the filled polygon, written from its description, for records of `data`:
# clip left, top, right, bottom, n, then n points x, y (integers). For each record it emits the
# count k and then k triples x, y, code, for every pixel of the clip that either model marks:
#   code 1: the pixel centre lies inside the outline (non-zero winding) or on its boundary,
#           decided exactly with rational numbers;
#   code 2: the row-by-row span walk paints it, the walk starting at the outline's top row and
#           running in unbounded integers, with its stable sorts;
#   code 4: the walk painted it only because a span narrower than a pixel paints one pixel.
# Run through RTest::RunNumpy with `exec`.
from fractions import Fraction

import numpy as np


def tdiv(n, m):
    q = abs(n) // abs(m)
    return q if (n >= 0) == (m >= 0) else -q


def inside_row(py, l, r, pts):
    """The columns l .. r of row py whose centres lie inside or on the boundary."""
    n = len(pts)
    crossings = []  # (x where the edge crosses the row's centre line, direction)
    boundary = set()
    for i in range(n):
        (ax, ay), (bx, by) = pts[i - 1], pts[i]
        if ay == by:
            if ay == py:
                boundary.update(range(max(min(ax, bx), l), min(max(ax, bx), r) + 1))
            continue
        (lx, ly), (hx, hy) = ((ax, ay), (bx, by)) if ay < by else ((bx, by), (ax, ay))
        if not (ly <= py <= hy):
            continue
        xcross = Fraction(lx) + Fraction((hx - lx) * (py - ly), hy - ly)
        if xcross.denominator == 1 and l <= xcross <= r:
            boundary.add(int(xcross))
        if py < hy:  # half-open in y, so a vertex is counted once
            crossings.append((xcross, 1 if ay < by else -1))
    cols = set(boundary)
    for px in range(l, r + 1):
        if sum(d for x, d in crossings if x > px) != 0:
            cols.add(px)
    return cols


def walk(clip, pts):
    l, t, r, b = clip
    n = len(pts)
    edges = []
    for i in range(n):
        p, c = pts[i - 1], pts[i]
        if p[1] == c[1]:
            continue
        top, bot, d = (p, c, 1) if p[1] <= c[1] else (c, p, -1)
        edges.append([top[0] * 65536, top[0], top[1], bot[0], bot[1], d])
    painted, lone = set(), set()
    if not edges:
        return painted, lone
    edges.sort(key=lambda e: (e[2], e[0], e[3], e[1]))  # stable

    def xat(e, y):
        return e[1] * 65536 + tdiv((e[3] - e[1]) * (y - e[2]) * 65536, e[4] - e[2])

    def weight(e, y):
        return e[5] if y in (e[2], e[4]) else 2 * e[5]

    y = edges[0][2]
    nxt = 0
    active = []
    while nxt < len(edges) and edges[nxt][2] == y:
        active.append(list(edges[nxt]))
        nxt += 1
    while True:
        if y > b:
            break
        if y >= t:
            k, bound = 0, l
            while k < len(active):
                xs = max((active[k][0] + 65535) >> 16, bound)
                if xs > r:
                    break
                s = weight(active[k], y)
                m = k + 1
                while m < len(active):
                    s += weight(active[m], y)
                    if s == 0:
                        break
                    m += 1
                if m == len(active):
                    break
                xe = active[m][0] >> 16
                if xe >= l:
                    end = max(min(xe, r), xs)
                    if min(xe, r) < xs:
                        lone.add((xs, y))
                    for x in range(xs, end + 1):
                        painted.add((x, y))
                    bound = end + 1
                k = m + 1
        kept = []
        for e in active:
            if y < e[4]:
                e[0] = xat(e, y + 1)
                kept.append(e)
        active = kept
        while nxt < len(edges) and edges[nxt][2] == y + 1:
            e = list(edges[nxt])
            active.append(e)
            nxt += 1
        active.sort(key=lambda e: e[0])  # stable
        y += 1
        if not active:
            break
    return painted, lone


result = []
values = [int(v) for v in data]
i = 0
while i < len(values):
    clip = values[i:i + 4]
    n = values[i + 4]
    pts = [(values[i + 5 + 2 * j], values[i + 6 + 2 * j]) for j in range(n)]
    i += 5 + 2 * n
    painted, lone = walk(clip, pts)
    codes = {}
    if n:
        for y in range(clip[1], clip[3] + 1):
            for x in inside_row(y, clip[0], clip[2], pts):
                codes[(x, y)] = 1
    for p in painted:
        codes[p] = codes.get(p, 0) | 2
    for p in lone:
        codes[p] = codes.get(p, 0) | 4
    result.append(len(codes))
    for (x, y), c in sorted(codes.items()):
        result += [x, y, c]
emit(np.array(result, dtype=np.float64))
