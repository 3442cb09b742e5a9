"""Icon (.ico) files for the branding tests, made here from their definition: bitmap images
(BITMAPINFOHEADER, 32 bits per pixel with an AND mask) and PNG-compressed ones, so that every
byte the builder copies into the stub is known to the test."""
import random
import struct
import zlib

ICON_DIR_SIZE = 6
ICON_DIR_ENTRY_SIZE = 16
BITMAP_HEADER_SIZE = 40
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def pixels(size, seed):
    """size x size BGRA pixels: a frame of one colour around a field of another, or noise
    (seed not None), which no compressor shrinks."""
    if seed is not None:
        rng = random.Random(seed)
        return bytes(rng.getrandbits(8) for _ in range(size * size * 4))
    rows = []
    for y in range(size):
        for x in range(size):
            edge = x in (0, size - 1) or y in (0, size - 1)
            rows.append(b"\x20\x40\xc0\xff" if edge else b"\xf0\xd0\x30\xff")
    return b"".join(rows)


def disc_pixels(size):
    """size x size BGRA pixels of an orange disc with a lighter ring on a transparent
    ground, for pictures a reader looks at."""
    out = bytearray()
    centre = (size - 1) / 2
    for y in range(size):
        for x in range(size):
            distance = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5 / (size / 2)
            if distance > 0.95:
                out += b"\0\0\0\0"
            elif 0.55 < distance < 0.7:
                out += bytes((0x90, 0xe0, 0xff, 0xff))
            else:
                shade = int(0x30 + 0x50 * distance)
                out += bytes((shade // 2, 0x60 + shade // 2, 0xf0, 0xff))
    return bytes(out)


def bitmap_image(size, seed=None, picture=None):
    header = struct.pack("<IiiHHIIiiII", BITMAP_HEADER_SIZE, size, 2 * size, 1, 32, 0, 0, 0, 0,
                         0, 0)
    mask_row = ((size + 31) // 32) * 4
    return header + (picture or pixels(size, seed)) + bytes(mask_row * size)


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png_image(size, seed=None, picture=None):
    bgra = picture or pixels(size, seed)
    raw = bytearray()
    for y in range(size):
        raw.append(0)
        for x in range(size):
            b, g, r, a = bgra[(y * size + x) * 4:(y * size + x) * 4 + 4]
            raw += bytes((r, g, b, a))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (PNG_SIGNATURE + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def icon_file(images):
    """An .ico file of (size, data) images; the directory's depth fields are 32 bits, as
    image editors write them, and a size of 256 is written as 0."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = ICON_DIR_SIZE + ICON_DIR_ENTRY_SIZE * len(images)
    body = b""
    for size, data in images:
        stored = 0 if size == 256 else size
        directory += struct.pack("<BBBBHHII", stored, stored, 0, 0, 1, 32, len(data),
                                 offset + len(body))
        body += data
    return directory + body


def sample_icon():
    """Three images: 16 and 32 pixels as bitmaps, 256 pixels as PNG."""
    return [(16, bitmap_image(16)), (32, bitmap_image(32)), (256, png_image(256))]
