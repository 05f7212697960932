#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The xwd reader and xwd-to-png.py on screenshots of a known picture: real ones from Xvfb at
depth 24 (32 bits a pixel) and 16, and the same pixels repacked into the other layouts xwd can
write (packed 24-bit pixels, either byte order, other mask orders, padded lines).

    xwd_reader_test.py SCRIPTS_FOLDER
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

SCRIPTS = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'scripts')
sys.path.insert(0, SCRIPTS)
import xwd_reader  # noqa: E402

FOREGROUND = 0xff8000
BACKGROUND = 0x2040c0
# An 8 x 8 pattern, tiled over the root from its corner: a set bit is the foreground.
PATTERN = [0x01, 0x03, 0x07, 0x0f, 0x1f, 0x3f, 0x7f, 0xff]
WIDTH, HEIGHT = 40, 24


def expected_pixel(x, y, levels=None):
    colour = FOREGROUND if PATTERN[y % 8] >> (x % 8) & 1 else BACKGROUND
    return levels(colour) if levels else colour


def quantised_565(colour):
    """A colour as a 5-6-5 screen keeps it (the nearest level), read back to 8 bits a channel."""
    result = 0
    for shift, bits in ((16, 5), (8, 6), (0, 5)):
        top = (1 << bits) - 1
        level = round(((colour >> shift) & 0xff) * 257 * top / 65535)
        result |= (level * 255 // top) << shift
    return result


def screenshot(depth):
    """xwd -root of a private Xvfb at `depth` showing the pattern."""
    work = tempfile.mkdtemp()
    try:
        bitmap = os.path.join(work, 'pattern.xbm')
        with open(bitmap, 'w') as f:
            f.write('#define p_width 8\n#define p_height 8\nstatic unsigned char p_bits[] = {\n'
                    '   %s};\n' % ', '.join('0x%02x' % row for row in PATTERN))
        read_end, write_end = os.pipe()
        server = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '%dx%dx%d' % (WIDTH, HEIGHT, depth),
             '-nolisten', 'tcp', '-noreset'], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            with os.fdopen(read_end) as f:
                display = ':' + f.readline().strip()
            env = dict(os.environ, DISPLAY=display)
            subprocess.run(['xsetroot', '-bitmap', bitmap, '-fg', '#%06x' % FOREGROUND,
                            '-bg', '#%06x' % BACKGROUND], env=env, check=True)
            out = os.path.join(work, 'root.xwd')
            subprocess.run(['xwd', '-root', '-silent', '-out', out], env=env, check=True)
            with open(out, 'rb') as f:
                return f.read()
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(work)


def repacked(data, bits_per_pixel, byte_order, masks=(0xff0000, 0xff00, 0xff), line_pad=0):
    """The same picture written in another layout, as another server's xwd would write it."""
    image = xwd_reader.read(data)
    fields = list(struct.unpack('>25I', data[:100]))
    header_size, ncolors = fields[0], fields[19]
    size = bits_per_pixel // 8
    line_length = image.width * size + line_pad
    lines = bytearray()
    for y in range(image.height):
        for x in range(image.width):
            colour = image.pixel(x, y)
            value = 0
            for channel, mask in zip((colour >> 16, (colour >> 8) & 0xff, colour & 0xff), masks):
                shift = (mask & -mask).bit_length() - 1
                value |= channel << shift
            lines += value.to_bytes(size, 'little' if byte_order == 0 else 'big')
        lines += b'\xee' * line_pad
    fields[7] = byte_order
    fields[11] = bits_per_pixel
    fields[12] = line_length
    fields[14:17] = masks
    header = struct.pack('>25I', *fields) + data[100:header_size + ncolors * 12]
    return header + bytes(lines)


def png_pixels(png):
    """Width, height and RGB rows of a PNG as xwd-to-png.py writes it (8-bit RGB, no filter)."""
    assert png[:8] == b'\x89PNG\r\n\x1a\n'
    offset, idat, width, height = 8, b'', 0, 0
    while offset < len(png):
        length, kind = struct.unpack('>I4s', png[offset:offset + 8])
        body = png[offset + 8:offset + 8 + length]
        if kind == b'IHDR':
            width, height, bits, colour_type = struct.unpack('>IIBB', body[:10])
            assert (bits, colour_type) == (8, 2)
        elif kind == b'IDAT':
            idat += body
        offset += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3 + 1
    return width, height, b''.join(raw[y * stride + 1:(y + 1) * stride] for y in range(height))


class XwdReaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.depth24 = screenshot(24)
        cls.depth16 = screenshot(16)

    def assert_shows_pattern(self, data, levels=None):
        image = xwd_reader.read(data)
        self.assertEqual((image.width, image.height), (WIDTH, HEIGHT))
        wrong = [(x, y) for y in range(HEIGHT) for x in range(WIDTH)
                 if image.pixel(x, y) != expected_pixel(x, y, levels)]
        self.assertEqual(wrong, [], 'pixels that differ from the pattern')
        foreground = sum(bin(row).count('1') for row in PATTERN) * (WIDTH // 8) * (HEIGHT // 8)
        colours = [expected_pixel(0, 7, levels), expected_pixel(1, 0, levels)]
        self.assertEqual(image.count(colours), [foreground, WIDTH * HEIGHT - foreground])
        # The converter shows the same picture.
        with tempfile.TemporaryDirectory() as work:
            source, target = os.path.join(work, 'in.xwd'), os.path.join(work, 'out.png')
            with open(source, 'wb') as f:
                f.write(data)
            subprocess.run([sys.executable, os.path.join(SCRIPTS, 'xwd-to-png.py'), source, target],
                           check=True)
            with open(target, 'rb') as f:
                self.assertEqual(png_pixels(f.read()), (WIDTH, HEIGHT, image.rgb))

    def test_the_servers_own_layouts(self):
        header = struct.unpack('>25I', self.depth24[:100])
        self.assertEqual(header[11], 32, 'Xvfb keeps a 24-bit pixel in 32 bits')
        self.assert_shows_pattern(self.depth24)
        self.assertEqual(struct.unpack('>25I', self.depth16[:100])[11], 16)
        self.assert_shows_pattern(self.depth16, quantised_565)

    def test_every_layout_xwd_may_write(self):
        layouts = {
            '24 bits, least significant byte first': (24, 0),
            '24 bits, most significant byte first': (24, 1),
            '32 bits, most significant byte first': (32, 1),
            '32 bits, blue in the high byte': (32, 0, (0xff, 0xff00, 0xff0000)),
            '24 bits, padded lines': (24, 0, (0xff0000, 0xff00, 0xff), 5),
            '32 bits, red in the top byte': (32, 1, (0xff000000, 0xff0000, 0xff00)),
        }
        for name, layout in layouts.items():
            with self.subTest(name):
                self.assert_shows_pattern(repacked(self.depth24, *layout))

    def test_layouts_it_cannot_read_are_refused(self):
        fields = list(struct.unpack('>25I', self.depth24[:100]))
        for index, value in ((2, 1), (13, 3), (11, 8), (12, WIDTH)):
            changed = list(fields)
            changed[index] = value
            with self.subTest(field=index), self.assertRaises(ValueError):
                xwd_reader.read(struct.pack('>25I', *changed) + self.depth24[100:])
        with self.assertRaises(ValueError):
            xwd_reader.read(self.depth24[:len(self.depth24) // 2])


if __name__ == '__main__':
    unittest.main()
