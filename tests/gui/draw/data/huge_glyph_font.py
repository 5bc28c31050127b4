#!/usr/bin/python3
"""Writes a tiny TrueType font whose every printable ASCII character is one square glyph far
larger than its em: units per em 16, the square 32,000 units wide and high, advance 32,000.
A renderer that rasterises such glyphs at their outline's size spends gigabytes on an 11-pixel
caption. Usage: huge_glyph_font.py OUTPUT.ttf"""
import struct
import sys

UNITS_PER_EM = 16
SIDE = 32000


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def glyf_and_loca():
    # Glyph 0 (.notdef) is empty; glyph 1 is the square, four on-curve points, 16-bit deltas.
    square = struct.pack(">hhhhh", 1, 0, 0, SIDE, SIDE)
    square += struct.pack(">HH", 3, 0)  # last point of the contour, no instructions
    square += bytes([0x01] * 4)
    square += struct.pack(">hhhh", 0, 0, SIDE, 0)
    square += struct.pack(">hhhh", 0, SIDE, 0, -SIDE)
    square += b"\0" * (-len(square) % 4)
    loca = struct.pack(">HHH", 0, 0, len(square) // 2)
    return square, loca


def cmap():
    # Format 6 (a trimmed table): codes 32 to 126 all name glyph 1.
    count = 0x7F - 0x20
    sub = struct.pack(">HHHHH", 6, 10 + 2 * count, 0, 0x20, count) + struct.pack(">H", 1) * count
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def name():
    strings = [(1, "Huge"), (2, "Regular")]
    records, pool = b"", b""
    for name_id, text in strings:
        encoded = text.encode("utf-16-be")
        records += struct.pack(">HHHHHH", 3, 1, 0x409, name_id, len(encoded), len(pool))
        pool += encoded
    return struct.pack(">HHH", 0, len(strings), 6 + len(records)) + records + pool


def font():
    glyf, loca = glyf_and_loca()
    tables = {
        b"cmap": cmap(),
        b"glyf": glyf,
        b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0x000B,
                             UNITS_PER_EM, 0, 0, 0, 0, SIDE, SIDE, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">IhhhHhhhhhh8xhH", 0x10000, 16, -4, 0, SIDE, 0, 0, SIDE, 1, 0, 0, 0, 2),
        b"hmtx": struct.pack(">HhHh", 8, 0, SIDE, 0),
        b"loca": loca,
        b"maxp": struct.pack(">IHHHHHHHHHHHHHH", 0x10000, 2, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
        b"name": name(),
        b"post": struct.pack(">IIhhIIIII", 0x30000, 0, -2, 1, 0, 0, 0, 0, 0),
    }
    count = len(tables)
    search = 16 * (1 << (count.bit_length() - 1))
    header = struct.pack(">IHHHH", 0x10000, count, search, count.bit_length() - 1, count * 16 - search)
    offset = len(header) + 16 * count
    directory, body = b"", b""
    for tag in sorted(tables):
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    whole = bytearray(header + directory + body)
    head_at = offset + body.find(tables[b"head"])
    struct.pack_into(">I", whole, head_at + 8, (0xB1B0AFBA - checksum(bytes(whole))) & 0xFFFFFFFF)
    return bytes(whole)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(font())
