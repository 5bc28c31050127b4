"""The colour a rich-text run is drawn in, written from its description: the base colour (the
style colour of the run, its alpha scaled by the run's alpha as ((alpha + 1) * run alpha) >> 8);
an explicit colour with a non-zero alpha has its alpha scaled the same way, and its red, green and
blue rescaled so that their largest equals the largest of the base colour's (integer division; a
black explicit colour becomes the grey of the base maximum). The style adapts nothing here.
Reads lines "base_r base_g base_b base_a run_alpha ex_r ex_g ex_b ex_a", prints "r g b a" lines."""
import sys

for line in sys.stdin:
    if not line.strip():
        continue
    br, bg, bb, ba, run_alpha, er, eg, eb, ea = (int(v) for v in line.split())
    out = (br, bg, bb, ((ba + 1) * run_alpha) >> 8)
    if ea != 0:
        alpha = ((ea + 1) * run_alpha) >> 8
        base_max = max(br, bg, bb)
        own_max = max(er, eg, eb)
        if own_max == 0:
            rgb = (base_max, base_max, base_max)
        else:
            rgb = tuple(c * base_max // own_max for c in (er, eg, eb))
        out = rgb + (alpha,)
    print("%d %d %d %d" % out)
