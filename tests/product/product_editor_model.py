"""A model of the product editor's picture, from the product definition and its image block alone,
checked against a screenshot of the editor.

Usage: product_editor_model.py <definition.xml> <images.bin> <manifest.json> <screenshot.png>

The manifest (written by the test) gives the window's size, and for each placed control, in the
definition's order: its class, its rectangle in the window, its value (normalised, stepped) and its
place in the drawing order. Everything else comes from the definition and the images: where each
control belongs (its "pos" and size times the window's scale), how many frames its strip holds
(the element's "count", else the frame height its image records, else square frames for knobs and
switches, one frame for pictures), which frame its value shows, where a knob's pointer points,
how much of a level bar is lit (its "imagehighlight" over its "image", from the left up to its
value) and where a slider's handle sits (along the bar, scaled to the bar's height, from the left
end at 0 to the right end at 1; vertical sliders from the bottom). The drawing order is the
definition's: by "sortindex", then in the list's order.

Checked, printing one line per fault and exiting 1 when there is any:
- each control's rectangle is the definition's, scaled (within a pixel); a disabled control's
  picture is drawn at the definition's disabled alpha;
- each modelled control's rectangle holds its own frame: where the model with the frame of its
  value and the model with another frame of its strip differ, the screenshot is nearer to the
  first (the first and last frames and the four nearest are tried);
- each rotated pointer points where its value is: of the model's pointer turned to every angle in
  steps of 5 degrees, the one nearest to the screenshot is within 10 degrees of the value's;
- each level bar and slider handle shows its value: the screenshot is nearer to the model at the
  value than at 0, 0.5, 1 and 0.2 either side (those more than 0.05 away);
- the controls are drawn in the definition's order (the manifest's drawing order agrees);
- the whole modelled picture is near the screenshot (mean difference per control), and outside
  every control's rectangle the screenshot is the background (nothing drawn there by a control).
Controls the model does not draw (texts, the order tiles, displays) are masked: their rectangles are left out of every comparison but the rectangle check.
"""

import json
import math
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

import numpy as np
from PIL import Image

faults = []


def fault(text):
    faults.append(text)
    print("FAULT " + text)


def read_images(path):
    """The RPI1 block: name -> (RGBA array, frame height recorded in the RIMG header)."""
    data = open(path, "rb").read()
    assert data[:4] == b"RPI1"
    count = struct.unpack_from("<I", data, 4)[0]
    at = 8
    images = {}
    for _ in range(count):
        length = data[at]
        name = data[at + 1:at + 1 + length].decode("ascii")
        at += 1 + length
        offset, size = struct.unpack_from("<II", data, at)
        at += 8
        block = data[offset:offset + size]
        assert block[:4] == b"RIMG"
        width, height, frame_height, kind, first, _ = struct.unpack_from("<6i", block, 4)
        assert kind == 0
        pixels = np.frombuffer(zlib.decompress(block[36:36 + first]), np.uint8).reshape(height, width, 4)
        # Kept as bytes: the element strips alone are some 60 MB so, eight times that as doubles.
        images[name.lower()] = (np.ascontiguousarray(pixels[:, :, [2, 1, 0, 3]]), frame_height)
    return images


def main():
    definition_path, images_path, manifest_path, shot_path = sys.argv[1:5]
    root = ET.parse(definition_path).getroot()
    elements = [e for e in root if e.tag.lower() == "control"]
    images = read_images(images_path)
    manifest = json.load(open(manifest_path))
    W, H = manifest["width"], manifest["height"]
    placed = manifest["controls"]
    if len(placed) != len(elements):
        fault(f"{len(placed)} controls placed for {len(elements)} elements")
        return
    shot = np.asarray(Image.open(shot_path).convert("RGB"), np.float64)
    rows = manifest.get("rows", H)  # the part of the window the screenshot holds
    assert shot.shape[0] == rows and shot.shape[1] == W, shot.shape
    background, _ = images["plugin"]
    s = W / background.shape[1]

    def resized(rgba, w, h):
        channels = [np.asarray(Image.fromarray(rgba[:, :, c].astype(np.float32), "F").resize(
            (w, h), Image.BILINEAR), np.float32) for c in range(4)]
        return np.stack(channels, axis=2)

    ground = resized(background, W, H)[:, :, :3].astype(np.float64)

    def attr(e, key, default=None):
        for k, v in e.attrib.items():
            if k.lower() == key:
                return v
        return default

    def point(text):
        parts = text.replace(";", ",").split(",")
        return int(parts[0]), int(parts[1]) if len(parts) > 1 else 0

    # What each control draws: a list of layers (image name, frame count, frame, rotated angle).
    layers = []
    masked = np.zeros((H, W), bool)
    rects = []

    def sort_key(index):
        return (int(attr(elements[index], "sortindex", "0")), index)

    # The definition's order, against the one the window draws in.
    drawn = sorted(range(len(placed)), key=lambda i: placed[i]["order"])
    for below, above in zip(drawn, drawn[1:]):
        if sort_key(below) > sort_key(above):
            fault(f"control {above} ({attr(elements[above], 'image')}) is drawn under control "
                  f"{below} ({attr(elements[below], 'image')}) against the definition's order")

    for index, (e, c) in enumerate(zip(elements, placed)):
        kind = c["kind"]
        x, y, w, h = c["x"], c["y"], c["w"], c["h"]
        rects.append((x, y, w, h))
        image = attr(e, "image")
        count = attr(e, "count")
        strip = images.get(image.lower()) if image else None
        # Where the definition puts it.
        px, py = point(attr(e, "pos", "0,0"))
        frames = 1
        if strip is not None:
            sh, sw = strip[0].shape[:2]
            if count is not None and attr(e, "type", "").lower() != "order":
                frames = max(1, int(count))
            elif strip[1] > 0 and sh % strip[1] == 0:
                frames = sh // strip[1]
            elif kind in ("knob", "switch"):
                frames = max(1, sh // max(1, sw))
            own = (sw, sh // frames)
        else:
            own = None
        size = attr(e, "size")
        if size is not None:
            ow, oh = point(size)
        elif kind == "slider" and own is not None:
            # Without "size": a vertical slider is as wide as its handle and "height" high, a
            # horizontal one "width" wide and as high as its handle.
            if int(attr(e, "vertical", "1")) != 0:
                ow, oh = own[0], int(attr(e, "height", "0"))
            else:
                ow, oh = int(attr(e, "width", "0")), own[1]
        elif own is not None and kind != "other":
            ow, oh = own
        else:
            ow, oh = w / s, h / s  # a control sized by its own text or layout
        want = (round(px * s), round(py * s), round((px + ow) * s) - round(px * s),
                round((py + oh) * s) - round(py * s))
        if kind != "other" and any(abs(a - b) > 1 for a, b in zip(want, (x, y, w, h))):
            fault(f"control {index} ({attr(e, 'target')}, {image}) placed at {(x, y, w, h)}, "
                  f"the definition puts it at {want}")
        highlight = attr(e, "imagehighlight")
        # A knob with a lit picture is a level bar: its picture with the lit one over it.
        bar = kind == "knob" and highlight is not None and attr(e, "imagerotated") is None
        modelled = c["visible"] and kind in ("picture", "switch", "knob", "slider") and strip is not None and \
            (highlight is None or bar)
        if kind == "label":
            modelled = False  # draws nothing while its knob is not dragged: checked as the ground
        elif not modelled and c["visible"]:
            masked[max(0, y):max(0, y + h), max(0, x):max(0, x + w)] = True
        if not modelled:
            continue
        v = c["value"]
        frame = min(frames - 1, max(0, int(round((frames - 1) * v))))
        rotated = attr(e, "imagerotated")
        angle = None
        if rotated is not None:
            base = float(attr(e, "baseangle", "40"))
            # Drawn pointing up (the middle of the range): the minimum 180 - base degrees
            # anticlockwise, the maximum as far clockwise.
            angle = (180.0 - base) - (360.0 - 2 * base) * v
        # A disabled control draws its picture at the disabled alpha (its own, else its parent's).
        dimmed = 255 if c["enabled"] else int(attr(e, "disabledalpha", attr(root, "disabledalpha", "30")))
        slider = None
        if kind == "slider":
            vertical = int(attr(e, "vertical", "1" if size is None else ("1" if oh >= ow else "0"))) != 0
            slider = dict(vertical=vertical, size=own)
        layers.append(dict(index=index, order=sort_key(index), rect=(x, y, w, h), image=image.lower(),
                           alpha=(dimmed + 1) / 256.0 if dimmed < 255 else 1.0,
                           frames=frames, frame=frame, rotated=rotated.lower() if rotated else None,
                           angle=angle, highlight=highlight.lower() if bar else None, slider=slider,
                           value=v))
    layers.sort(key=lambda l: l["order"])

    cache = {}

    shown = {(l["image"], l["frame"]) for l in layers}

    def frame_pixels(name, frames, frame, w, h):
        key = (name, frames, frame, w, h)
        if key in cache:
            return cache[key]
        rgba = images[name][0]
        fh = rgba.shape[0] // frames
        pixels = resized(rgba[frame * fh:frame * fh + fh], w, h)
        if (name, frame) in shown:  # the frames tried instead are made when needed
            cache[key] = pixels
        return pixels

    def pointer_pixels(name, angle, w, h):
        key = (name, "angle", round(angle, 3), w, h)
        if key not in cache:
            rgba = images[name][0]
            turned = [np.asarray(Image.fromarray(rgba[:, :, c].astype(np.float32), "F").rotate(
                angle, Image.BILINEAR), np.float32) for c in range(4)]
            cache[key] = resized(np.stack(turned, axis=2), w, h)
        return cache[key]

    def lit_pixels(name, value, w, h):
        """The lit picture over the bar from its left end to the value (nothing at 0)."""
        key = (name, "lit", round(value, 4), w, h)
        if key not in cache:
            pixels = resized(images[name][0], w, h).copy()
            lit = int(round(value * (w - 1))) + 1 if value >= 0.001 else 0
            pixels[:, lit:, 3] = 0
            cache[key] = pixels
        return cache[key]

    def handle_pixels(layer, value, w, h):
        """The slider's handle where its value puts it, as (pixels, dx, dy) inside the slider."""
        iw, ih = layer["slider"]["size"]
        if layer["slider"]["vertical"]:
            d = w * ih // iw
            top = int(round(h - 1 - value * (h - d))) - d + 1
            return resized(images[layer["image"]][0], w, d), 0, top
        d = h * iw // ih
        return resized(images[layer["image"]][0], d, h), int(round(value * (w - d))), 0

    def compose(region, override=None):
        """The model's pixels in region (x0, y0, x1, y1), one layer changed by override: (index,
        frame, angle, value)."""
        x0, y0, x1, y1 = region
        out = ground[y0:y1, x0:x1].copy()
        for layer in layers:
            lx, ly, lw, lh = layer["rect"]
            if lx >= x1 or ly >= y1 or lx + lw <= x0 or ly + lh <= y0 or lw < 1 or lh < 1:
                continue
            frame, angle, value = layer["frame"], layer["angle"], layer["value"]
            if override and override[0] == layer["index"]:
                frame, angle, value = override[1], override[2], override[3]
            if layer["slider"]:
                parts = [handle_pixels(layer, value, lw, lh)]
            else:
                parts = [(frame_pixels(layer["image"], layer["frames"], frame, lw, lh), 0, 0)]
            if layer["rotated"]:
                parts.append((pointer_pixels(layer["rotated"], angle, lw, lh), 0, 0))
            if layer["highlight"]:
                parts.append((lit_pixels(layer["highlight"], value, lw, lh), 0, 0))
            for part, dx, dy in parts:
                px0, py0 = lx + dx, ly + dy
                ph, pw = part.shape[:2]
                ax0, ay0 = max(x0, px0), max(y0, py0)
                ax1, ay1 = min(x1, px0 + pw), min(y1, py0 + ph)
                if ax1 <= ax0 or ay1 <= ay0:
                    continue
                src = part[ay0 - py0:ay1 - py0, ax0 - px0:ax1 - px0]
                a = src[:, :, 3:4] / 255.0 * layer["alpha"]
                dst = out[ay0 - y0:ay1 - y0, ax0 - x0:ax1 - x0]
                dst[:] = src[:, :, :3] * a + dst * (1.0 - a)
        return out

    def difference(region, model):
        x0, y0, x1, y1 = region
        keep = ~masked[y0:y1, x0:x1]
        if not keep.any():
            return None
        return float(np.abs(shot[y0:y1, x0:x1] - model)[keep].mean())

    def nearer_to_other(region, model, override):
        """(other, near, pixels) when the screenshot is as near to the model changed by override
        as to the model, where the two differ (and nothing the model leaves out lies above)."""
        x0, y0, x1, y1 = region
        alternative = compose(region, override)
        where = (np.abs(model - alternative).max(axis=2) > 12) & ~masked[y0:y1, x0:x1]
        if where.sum() < 8:
            return None
        near = float(np.abs(shot[y0:y1, x0:x1] - model)[where].mean())
        other = float(np.abs(shot[y0:y1, x0:x1] - alternative)[where].mean())
        return (other, near, int(where.sum())) if other <= near else None

    for layer in layers:
        lx, ly, lw, lh = layer["rect"]
        region = (max(0, lx), max(0, ly), min(W, lx + lw), min(rows, ly + lh))
        if region[2] <= region[0] or region[3] <= region[1]:
            continue
        name = f"control {layer['index']} ({layer['image']})"
        own = difference(region, compose(region))
        if own is None:
            continue
        # Halved, the labels' thin glyph strokes come out of the editor's two-by-two averaging
        # and the model's bilinear reduction a few levels apart along every edge.
        if own > (14.0 if s > 0.75 else 22.0):
            fault(f"{name}: mean difference {own:.1f} from the model")
        n = layer["frames"]
        if n >= 2:
            model = compose(region)
            others = sorted({0, n - 1, layer["frame"] - 2, layer["frame"] + 2, layer["frame"] - 1,
                             layer["frame"] + 1} - {layer["frame"]})
            for f in others:
                if not 0 <= f < n:
                    continue
                found = nearer_to_other(region, model, (layer["index"], f, layer["angle"], layer["value"]))
                if found:
                    fault(f"{name}: shows frame {f} of {n} rather than {layer['frame']} "
                          "({:.2f} against {:.2f} over {} pixels)".format(*found))
        if layer["rotated"]:
            best, best_angle = None, None
            for k in range(72):
                a = -180.0 + 5.0 * k
                d = difference(region, compose(region, (layer["index"], layer["frame"], a, layer["value"])))
                if best is None or d < best:
                    best, best_angle = d, a
            off = (best_angle - layer["angle"] + 180.0) % 360.0 - 180.0
            if abs(off) > 10.0:
                fault(f"{name}: the pointer points at {best_angle:.0f} degrees, its value at "
                      f"{layer['angle']:.0f}")
        if layer["highlight"] or layer["slider"]:
            v = layer["value"]
            model = compose(region)
            for other_value in sorted({0.0, 0.5, 1.0, v - 0.2, v + 0.2}):
                if not 0.0 <= other_value <= 1.0 or abs(other_value - v) <= 0.05:
                    continue
                found = nearer_to_other(region, model, (layer["index"], layer["frame"], layer["angle"], other_value))
                if found:
                    what = "lit as for" if layer["highlight"] else "its handle placed as for"
                    fault(f"{name}: {what} {other_value:.2f} rather than {v:.2f} "
                          "({:.2f} against {:.2f} over {} pixels)".format(*found))
        print(f"control {layer['index']} {layer['image']} frame {layer['frame']}/{n} value {layer['value']:.3f} "
              f"diff {own:.2f}")

    # Outside every control: the background alone.
    outside = np.ones((rows, W), bool)
    for x, y, w, h in rects:
        outside[max(0, y):max(0, y + h), max(0, x):max(0, x + w)] = False
    diff = np.abs(shot - ground[:rows]).max(axis=2)[outside]
    if diff.size:
        off = float((diff > 24).mean())
        print(f"outside the controls: mean {diff.mean():.2f}, {off * 100:.3f} % off")
        if off > 0.002 or diff.mean() > 3.0:
            fault(f"outside the controls {off * 100:.3f} % of the pixels differ from the background")


main()
if faults:
    sys.exit(1)
print("OK")
