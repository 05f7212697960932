# SPDX-License-Identifier: GPL-3.0-or-later
"""Counts a colour's pixels in a PNG screenshot (8-bit RGB or RGBA, not interlaced, as the
desktops' screenshot services write them), without an imaging library.

    png_pixels.py FILE RRGGBB [TOLERANCE]
"""

import struct
import sys
import zlib


def read(path):
    """Answers (width, height, channels, rows) with each row as bytes, unfiltered."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('%s is not a PNG' % path)
    offset, idat = 8, []
    while offset < len(data):
        length, kind = struct.unpack('>I4s', data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        offset += 12 + length
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError('%s: only 8-bit RGB(A), not interlaced' % path)
            channels = 4 if colour == 6 else 3
        elif kind == b'IDAT':
            idat.append(body)
    raw = zlib.decompress(b''.join(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xff
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 0xff
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xff
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xff
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def count(path, colour, tolerance=24, box=None):
    """Pixels within `tolerance` of `colour` (an "RRGGBB" string) in every channel, in the whole
    picture or inside `box` (x, y, width, height)."""
    r, g, b = (int(colour[i:i + 2], 16) for i in (0, 2, 4))
    width, height, channels, rows = read(path)
    left, top, right, bottom = 0, 0, width, height
    if box is not None:
        left, top = max(0, int(box[0])), max(0, int(box[1]))
        right, bottom = min(width, int(box[0] + box[2])), min(height, int(box[1] + box[3]))
    found = 0
    for row in rows[top:bottom]:
        for x in range(left * channels, right * channels, channels):
            if (abs(row[x] - r) <= tolerance and abs(row[x + 1] - g) <= tolerance and
                    abs(row[x + 2] - b) <= tolerance):
                found += 1
    return found


if __name__ == '__main__':
    print(count(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 24))
