#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Turns a TrueColor screenshot from `xwd` into a PNG, with the standard library alone.

    xwd-to-png.py IN.xwd OUT.png
"""
import struct
import sys
import zlib


def shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def convert(data):
    fields = struct.unpack('>25I', data[:100])
    (header_size, _version, _format, _depth, width, height, _xoffset, byte_order, _unit,
     _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual_class, red, green, blue,
     _bits_per_rgb, _entries, ncolors) = fields[:20]
    # xwd may call a 4-byte pixel 24 bits; the line length tells.
    size = 4 if bytes_per_line >= width * 4 else 3
    if bits_per_pixel not in (24, 32) or (size == 3 and bits_per_pixel != 24):
        raise SystemExit('only 24- and 32-bit TrueColor screenshots are supported')
    pixels = header_size + ncolors * 12
    order = '<' if byte_order == 0 else '>'
    channels = [shift_of(mask) for mask in (red, green, blue)]
    rows = bytearray()
    for y in range(height):
        start = pixels + y * bytes_per_line
        line = data[start:start + width * size]
        rows.append(0)
        for offset in range(0, len(line), size):
            raw = line[offset:offset + size]
            value = int.from_bytes(raw, 'little' if order == '<' else 'big')
            for shift, mask in channels:
                rows.append(((value >> shift) & mask) * 255 // mask)

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))

    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(rows), 6)) + chunk(b'IEND', b''))


if __name__ == '__main__':
    with open(sys.argv[1], 'rb') as source:
        png = convert(source.read())
    with open(sys.argv[2], 'wb') as target:
        target.write(png)
