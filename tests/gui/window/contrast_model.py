"""The colour a filled static paints for its style's shape colour, written from its description:
the largest of red, green and blue decides; 0 gives white, below 128 every channel is scaled by
255 / largest (truncated), 128 and above give black. Reads "r g b" lines, prints "r g b" lines."""
import sys

for line in sys.stdin:
    if not line.strip():
        continue
    r, g, b = (int(v) for v in line.split())
    m = max(r, g, b)
    if m == 0:
        out = (255, 255, 255)
    elif m < 128:
        out = tuple(c * 255 // m for c in (r, g, b))
    else:
        out = (0, 0, 0)
    print("%d %d %d" % out)
