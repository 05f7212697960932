#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Turns a TrueColor screenshot from `xwd` into a PNG, with the standard library alone.

    xwd-to-png.py IN.xwd OUT.png
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwd_reader  # noqa: E402


def png_of(image):
    rows = bytearray()
    stride = image.width * 3
    for y in range(image.height):
        rows.append(0)
        rows += image.rgb[y * stride:(y + 1) * stride]

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))

    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', image.width, image.height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(rows), 6)) + chunk(b'IEND', b''))


def convert(data):
    return png_of(xwd_reader.read(data))


if __name__ == '__main__':
    with open(sys.argv[1], 'rb') as source:
        try:
            png = convert(source.read())
        except ValueError as error:
            raise SystemExit('%s: %s' % (sys.argv[1], error))
    with open(sys.argv[2], 'wb') as target:
        target.write(png)
