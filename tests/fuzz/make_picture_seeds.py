#!/usr/bin/env python3
"""Writes the small seeds of the picture fuzz target into corpus/picture/.

Each seed is a valid file of one kind the loader meets: BMP at 24 and 32
bits, palettes of 1, 4 and 8 bits, 8-bit run-length coding, top-down rows, an
OS/2 header with its 3-byte palette; a PNG with a text chunk, one large
enough for its rows to be told as they decode, and a column of every
filter; a GIF with extensions and two
frames; and, where ImageMagick's convert is at hand, a baseline and a
progressive JPEG. Run it again after changing it; the outputs
are committed.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "picture")


def bmp(width, height, bits, rows, palette=b"", compression=0, masks=b"", header=40, topdown=False):
    data = b"".join(rows)
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, -height if topdown else height, 1, bits,
                           compression, len(data), 2835, 2835, len(palette) // 4, 0)
        info += masks
    offset = 14 + len(info) + len(palette)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    return head + info + palette + data


def pad(row):
    return row + b"\0" * (-len(row) % 4)


def grey_palette(n):
    return b"".join(struct.pack("<BBBB", i * 255 // max(1, n - 1), i * 255 // max(1, n - 1), 0, 0) for i in range(n))


def png(width, height, rgb_rows, text=b"Comment\0seed", filters=None):
    """Rows as given after each one's filter type (None unless `filters` says)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(bytes([filters[y] if filters else 0]) + row for y, row in enumerate(rgb_rows))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"tEXt", text) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def gif_lzw(indices):
    """9-bit codes only: a clear code every 200 indices keeps the table small."""
    bits, held, out = 0, 0, bytearray()
    def put(code):
        nonlocal bits, held
        bits |= code << held
        held += 9
        while held >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            held -= 8
    for i, index in enumerate(indices):
        if i % 200 == 0:
            put(256)
        put(index)
    put(257)
    if held:
        out.append(bits & 0xFF)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + out[i:i + 255] for i in range(0, len(out), 255))
    return blocks + b"\0"


def gif(width, height, indices, palette):
    table = palette.ljust(768, b"\0")
    image = b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08" + gif_lzw(indices)
    control = b"\x21\xf9\x04\x00\x0a\x00\x00\x00"
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + table +
            b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00" + b"\x21\xfe\x04seed\x00" +
            control + image + control + image + b";")


def jpegs():
    """A 16 x 8 gradient as baseline and progressive JPEG, made by convert."""
    convert = shutil.which("convert")
    if not convert:
        return {}
    made = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name, interlace in (("baseline_16x8.jpg", "None"), ("progressive_16x8.jpg", "JPEG")):
            path = os.path.join(tmp, name)
            subprocess.run([convert, "-size", "16x8", "gradient:red-blue", "-strip", "-quality", "80",
                            "-interlace", interlace, path], check=True)
            with open(path, "rb") as f:
                made[name] = f.read()
    return made


seeds = {
    "rgb24_1x1.bmp": bmp(1, 1, 24, [pad(b"\x33\x66\x99")]),
    "rgb24_3x2.bmp": bmp(3, 2, 24, [pad(bytes(range(9))), pad(bytes(range(9, 18)))]),
    "rgb24_topdown_2x2.bmp": bmp(2, 2, 24, [pad(b"\x10\x20\x30\x40\x50\x60"), pad(b"\x70\x80\x90\xa0\xb0\xc0")],
                                 topdown=True),
    "rgb32_bitfields_2x2.bmp": bmp(2, 2, 32, [b"\x01\x02\x03\x00" * 2, b"\x04\x05\x06\x00" * 2], compression=3,
                                   masks=struct.pack("<III", 0xFF0000, 0x00FF00, 0x0000FF)),
    "pal8_4x2.bmp": bmp(4, 2, 8, [bytes([0, 1, 2, 3]), bytes([3, 2, 1, 0])], palette=grey_palette(4)),
    "pal4_5x2.bmp": bmp(5, 2, 4, [pad(b"\x01\x23\x40"), pad(b"\x43\x21\x00")], palette=grey_palette(5)),
    "pal1_9x1.bmp": bmp(9, 1, 1, [pad(b"\xa5\x80")], palette=grey_palette(2)),
    "rle8_4x2.bmp": bmp(4, 2, 8, [b"\x04\x01\x00\x00", b"\x02\x02\x02\x03\x00\x01"], palette=grey_palette(4),
                        compression=1),
    "os2_pal1_2x2.bmp": bmp(2, 2, 1, [pad(b"\x40"), pad(b"\x80")], palette=b"\x00\x00\xff\xff\x00\x00",
                            header=12),
    "rgb_3x2.png": png(3, 2, [bytes(range(9)), bytes(range(9, 18))]),
    # More pixels than the decoder's reply holds: it says the picture is
    # coming and tells its rows as they decode.
    "rows_256x128.png": png(256, 128, [bytes((x + y) // 16 & 255 for x in range(768)) for y in range(128)]),
    # A column of every filter, in runs of rows that look above and rows
    # that do not: the reader unfilters such rows in runs.
    "column_1x3000.png": png(1, 3000, [bytes([y & 255, y * 3 & 255, 7]) for y in range(3000)],
                             filters=[(y // 3 + y // 97) % 5 for y in range(3000)]),
    "two_frames_4x3.gif": gif(4, 3, [0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2], b"\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff"),
}
seeds.update(jpegs())

os.makedirs(OUT, exist_ok=True)
for name, content in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(content)
