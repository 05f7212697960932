# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads TrueColor and DirectColor screenshots written by `xwd`, with the standard library alone.

The pixel layout comes from the file's own header: bits per pixel (16, 24 or 32, packed
without padding between pixels), the byte order of each pixel, the line length and the
red, green and blue masks. The header itself is always most significant byte first.
"""
import array
import struct
import sys

HEADER_FIELDS = 25
Z_PIXMAP = 2
TRUE_COLOR = 4
DIRECT_COLOR = 5
LSB_FIRST = 0


class XwdImage:
    """A picture of `width` x `height` pixels, `rgb` holding three bytes a pixel, row by row."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        r, g, b = self.rgb[offset:offset + 3]
        return (r << 16) | (g << 8) | b

    def count(self, colours):
        """How many pixels have each of `colours` (0xRRGGBB), in that order."""
        padded = bytearray(self.width * self.height * 4)
        padded[0::4] = self.rgb[2::3]
        padded[1::4] = self.rgb[1::3]
        padded[2::4] = self.rgb[0::3]
        values = array.array('I', bytes(padded))
        if sys.byteorder != 'little':
            values.byteswap()
        return [values.count(colour) for colour in colours]


def _channel(mask):
    """The shift and width of a colour mask."""
    if not mask:
        raise ValueError('a colour mask is empty')
    shift = 0
    while not mask & 1:
        mask >>= 1
        shift += 1
    width = mask.bit_length()
    if mask != (1 << width) - 1:
        raise ValueError('a colour mask is not contiguous')
    return shift, width


def read(data):
    """Decodes an xwd file's bytes into an XwdImage; ValueError for a layout it cannot read."""
    if len(data) < HEADER_FIELDS * 4:
        raise ValueError('too short for an xwd header')
    (header_size, _version, pixmap_format, _depth, width, height, _xoffset, byte_order,
     _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, visual_class, red_mask,
     green_mask, blue_mask, _bits_per_rgb, _entries, ncolors) = struct.unpack(
         '>%dI' % HEADER_FIELDS, data[:HEADER_FIELDS * 4])[:20]
    if pixmap_format != Z_PIXMAP or visual_class not in (TRUE_COLOR, DIRECT_COLOR):
        raise ValueError('only TrueColor and DirectColor ZPixmap screenshots are supported')
    if bits_per_pixel not in (16, 24, 32):
        raise ValueError('%d bits per pixel are not supported' % bits_per_pixel)
    size = bits_per_pixel // 8
    if bytes_per_line < width * size:
        raise ValueError('lines shorter than their pixels')
    start = header_size + ncolors * 12
    if len(data) < start + height * bytes_per_line:
        raise ValueError('the file ends before its last line')
    channels = [_channel(mask) for mask in (red_mask, green_mask, blue_mask)]
    rgb = bytearray(width * height * 3)
    # Whole bytes per channel: each channel is one byte of every pixel, copied with slices.
    if all(width_ == 8 and shift % 8 == 0 for shift, width_ in channels):
        offsets = [shift // 8 if byte_order == LSB_FIRST else size - 1 - shift // 8
                   for shift, _ in channels]
        for y in range(height):
            line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * size]
            row = y * width * 3
            for index, offset in enumerate(offsets):
                rgb[row + index:row + width * 3:3] = line[offset::size]
        return XwdImage(width, height, bytes(rgb))
    endian = 'little' if byte_order == LSB_FIRST else 'big'
    out = 0
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * size]
        for x in range(0, width * size, size):
            value = int.from_bytes(line[x:x + size], endian)
            for shift, bits in channels:
                level = (value >> shift) & ((1 << bits) - 1)
                rgb[out] = level * 255 // ((1 << bits) - 1)
                out += 1
    return XwdImage(width, height, bytes(rgb))
