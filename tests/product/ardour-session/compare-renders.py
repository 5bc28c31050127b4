#!/usr/bin/python3
# Compares two renders of the same session sample for sample:
#   compare-renders.py NAME FIRST.wav SECOND.wav
# Prints the first render's level, the RMS of the difference (both in dB full scale, over all
# channels), the first sample that differs, and the lag within 4000 samples at which the two
# correlate best with the difference left at that lag. Exits 0 when both files have the same length and channels, else 1.
#   compare-renders.py --identical NAME FIRST.wav SECOND.wav
# The same, but exits 0 only when the two files hold the same samples, bit for bit.
#   compare-renders.py --state NAME FIRST.ardour SECOND.ardour
# Compares the state chunk that two saved sessions hold for the processor "Cadmira"; exits 0 when
# both hold one and they are the same bytes.
import base64
import sys
import warnings
import xml.etree.ElementTree as ElementTree

import numpy as np
import scipy.io.wavfile
import scipy.signal

MAX_LAG = 4000


def load(path):
    with warnings.catch_warnings():
        # Ardour writes chunks (analysis, broadcast info) that scipy skips with a warning.
        warnings.simplefilter("ignore", scipy.io.wavfile.WavFileWarning)
        rate, data = scipy.io.wavfile.read(path)
    data = np.asarray(data, dtype=np.float64)
    return rate, data.reshape(len(data), -1)


def decibels(x):
    rms = np.sqrt(np.mean(np.square(x))) if x.size else 0.0
    return 20.0 * np.log10(rms) if rms > 0.0 else float("-inf")


def best_lag(a, b):
    # The lag by which b is late against a, from the cross-correlation of the first channel over
    # the middle, and the difference of the two at that lag (dB RMS).
    n = len(a)
    if n < 4 * MAX_LAG:
        return 0, decibels(a - b)
    x = a[2 * MAX_LAG : n - 2 * MAX_LAG]
    y = b[MAX_LAG : n - MAX_LAG]
    c = scipy.signal.correlate(y[:, 0], x[:, 0], mode="valid", method="fft")
    lag = int(np.argmax(c)) - MAX_LAG
    return lag, decibels(x - b[2 * MAX_LAG + lag : n - 2 * MAX_LAG + lag])


def state_chunk(path):
    for processor in ElementTree.parse(path).iter("Processor"):
        if processor.get("name") == "Cadmira" and processor.get("type") in ("vst3", "lxvst"):
            chunk = processor.find(".//chunk")
            if chunk is not None and chunk.text:
                return base64.b64decode(chunk.text)
    return None


def compare_states(name, first, second):
    a, b = state_chunk(first), state_chunk(second)
    if a is None or b is None:
        print(f"{name}: no state of Cadmira in {first if a is None else second}")
        return 1
    if a != b:
        print(f"{name}: the states differ ({len(a)} and {len(b)} bytes)")
        return 1
    print(f"{name}: the same state ({len(a)} bytes)")
    return 0


def main():
    if sys.argv[1] == "--state":
        return compare_states(*sys.argv[2:5])
    identical = sys.argv[1] == "--identical"
    name, first, second = sys.argv[2:5] if identical else sys.argv[1:4]
    rate_a, a = load(first)
    rate_b, b = load(second)
    if rate_a != rate_b or a.shape != b.shape:
        print(f"{name}: the renders differ in form: {rate_a} Hz {a.shape} against {rate_b} Hz {b.shape}")
        return 1
    difference = a - b
    differing = np.flatnonzero(np.any(difference != 0.0, axis=1))
    if differing.size == 0:
        print(f"{name}: identical ({len(a)} frames, signal {decibels(a):.1f} dB)")
        return 0
    lag, left = best_lag(a, b)
    print(
        f"{name}: signal {decibels(a):.1f} dB, difference {decibels(difference):.1f} dB RMS, "
        f"first differing sample {differing[0]} of {len(a)}, best lag {lag} ({left:.1f} dB left)"
    )
    return 1 if identical else 0


if __name__ == "__main__":
    sys.exit(main())
