#!/usr/bin/python3
"""Prints the tables of the anti-aliased waveshaper's double-precision functions in the wider
bodies (library/dsp/primitives/RWaveshaperKernels.isa.cpp), as C++ initialisers.

- Logarithm: x = z 2^k with z in [0.6875, 1.375), split into 16 entries by the top four mantissa
  bits of z's bit pattern less that of 0.6875. For each entry a double c^-1 near the inverse of
  the entry's middle, searched so that log c lies within 2^-59 of a multiple of 2^-40; the table
  holds c^-1 and that multiple. Then k ln 2 high (fdlibm's 33-bit split) + log c is exact.
- (log (1 + r) - r) / r^2 for |r| <= 0.0304, degree 7, fitted at Chebyshev nodes.
- Arctangent: atan (j / 8) for j = 0 .. 8, pi / 2 - atan (j / 8) for j = 7 .. 1, as a double and
  what it misses.
- 2^(j / 16) for j = 0 .. 15.

The screening uses numpy's long double (64-bit mantissa); the logarithm's candidates are checked
with the decimal module at 50 digits. The search takes about a minute.

Run with Debian's interpreter: /usr/bin/python3 tools/generate_shaper_tables.py
"""
import struct
from decimal import Decimal, getcontext

import numpy as np

getcontext().prec = 50
L = np.longdouble
OFFSET = 0x3FE6000000000000  # the bits of 0.6875


def bits_of(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def double_of(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def logarithm_table():
    inverses, logs = [], []
    step = Decimal(2) ** -40
    for i in range(16):
        low = double_of(OFFSET + (i << 48))
        high = double_of(OFFSET + ((i + 1) << 48))
        base = bits_of(2.0 / (low + high))
        count = 1 << 23
        candidates = (base - count // 2 + np.arange(count, dtype=np.int64) * 64).astype(np.uint64)
        scaled = -np.log(candidates.view(np.float64).astype(L)) * L(2.0**40)
        distance = np.abs(scaled - np.round(scaled))
        for j in np.argsort(distance)[:20]:
            inverse = double_of(int(candidates[j]))
            exact = -Decimal(inverse).ln()
            multiple = (exact / step).to_integral_value() * step
            if abs(exact - multiple) < Decimal(2) ** -59:
                inverses.append(inverse)
                logs.append(float(multiple))
                break
        else:
            raise SystemExit("no inverse found for entry %d" % i)
    return inverses, logs


def logarithm_series():
    bound, degree, nodes = 0.0304, 7, 2000
    x = np.cos(np.pi * (np.arange(nodes) + 0.5) / nodes) * bound
    xl = x.astype(L)
    f = ((np.log1p(xl) - xl) / (xl * xl)).astype(np.float64)
    power = np.polynomial.chebyshev.cheb2poly(np.polynomial.chebyshev.chebfit(x / bound, f, degree))
    return [power[k] / bound**k for k in range(degree + 1)]


def arctangent_table():
    heads, tails = [], []
    for e in range(16):
        y = np.arctan(L(e) / L(8)) if e <= 8 else np.arctan(L(1)) * L(2) - np.arctan(L(16 - e) / L(8))
        head = float(y)
        heads.append(head)
        tails.append(float(y - L(head)))
    return heads, tails


def main():
    inverses, logs = logarithm_table()
    print("kLogInverses:", ", ".join(v.hex() for v in inverses))
    print("kLogValues:", ", ".join(v.hex() for v in logs))
    print("kLogarithmTerms:", ", ".join(repr(v) for v in logarithm_series()))
    heads, tails = arctangent_table()
    print("kArctangentHeads:", ", ".join(v.hex() for v in heads))
    print("kArctangentTails:", ", ".join(repr(v) for v in tails))
    print("kPowersOfTwoSixteenths:", ", ".join(float(L(2) ** (L(j) / L(16))).hex() for j in range(16)))


if __name__ == "__main__":
    main()
