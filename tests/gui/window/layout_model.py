"""An integer model of the layouts' share rules, written from their description.

Reads cases from stdin, one per line, and prints one line of cells per case:
  column <start> <end> <spacing> <reverse> <item>...   item = ratio:size:minimal:maximal:growable:space
      -> "start,end" per item along the run (a side strip's column or a stack)
  grid <width> <sCol> <col>...                          col = ratio:fixedwidth
      -> the width of each column after the ratio columns shared the free width
  fill <height> <sRow> <row>...                         row = ratio:height
      -> the height of each row with vertical fill
Maximal sizes of -1 are unbounded. All arithmetic truncates towards zero as the layouts do.
"""
import sys


def div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def column(start, end, spacing, reverse, items):
    if len(items) == 1:
        return [(start, end)]
    ratio_sum = sum(it[0] for it in items)
    fixed = sum((it[1] if it[0] == 0 else 0) + spacing + it[5] for it in items)
    shared = max(0, (end - start + 1) - (fixed - spacing))
    cells = [None] * len(items)
    cursor = end if reverse else start
    order = range(len(items) - 1, -1, -1) if reverse else range(len(items))
    for i in order:
        ratio, size, minimal, maximal, growable, space = items[i]
        if ratio == 0:
            v = size
        else:
            v = div(shared * ratio, ratio_sum)
            cap = maximal if growable else minimal
            if cap >= 0:
                v = min(v, cap)
            shared -= v
            ratio_sum -= ratio
        cells[i] = (cursor - v + 1, cursor) if reverse else (cursor, cursor + v - 1)
        cursor += -(v + spacing + space) if reverse else v + spacing + space
    return cells


def grid(width, s_col, cols):
    free = width - (len(cols) - 1) * s_col - sum(w for r, w in cols if r == 0)
    ratio_sum = sum(r for r, w in cols)
    out = []
    for r, w in cols:
        if r:
            w = max(div(r * free, ratio_sum), w)
            free -= w
            ratio_sum -= r
        out.append(w)
    return out


def fill(height, s_row, rows):
    free = height - sum(h for r, h in rows if r == 0 and h > 0)
    counted = sum(1 for r, h in rows if r != 0 or h > 0)
    free -= (counted - 1) * s_row
    ratio_sum = sum(r for r, h in rows)
    out = []
    for r, h in rows:
        if r:
            h = div(r * free, ratio_sum)
            free -= h
            ratio_sum -= r
        out.append(h)
    return out


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    kind, rest = words[0], words[1:]
    if kind == "column":
        start, end, spacing, reverse = map(int, rest[:4])
        items = [tuple(int(v) for v in w.split(":")) for w in rest[4:]]
        print(" ".join("%d,%d" % c for c in column(start, end, spacing, reverse, items)))
    elif kind == "grid":
        cols = [tuple(int(v) for v in w.split(":")) for w in rest[2:]]
        print(" ".join(str(w) for w in grid(int(rest[0]), int(rest[1]), cols)))
    elif kind == "fill":
        rows = [tuple(int(v) for v in w.split(":")) for w in rest[2:]]
        print(" ".join(str(h) for h in fill(int(rest[0]), int(rest[1]), rows)))
