"""Compressed members whose streams the platform's LZ library would expand wrongly, and the
pieces to build them: the builder's own stream of some bytes, a stream of literals only, and
an archive whose second member is a stream stored as it is and then marked compressed with
chosen size words (the builder itself refuses such streams)."""
import os
import random
import struct
import subprocess

from archive_edit import COMPRESSED, FIXED, PREAMBLE, record_starts, reseal_record

MAGIC = b"SZDD\x88\xf0\x27\x33"
HEADER_SIZE = 14
# The header of an older compressor: another magic, no method letter, the size at offset 8.
OLD_MAGIC = b"SZ \x88\xf0\x27\x33\xd1"
# The stub expands through one buffer of this size.
EXPANSION_BUFFER = 262144
# The member that fails: its name, and the member written before it.
MEMBER = "member.bin"
FIRST = "first.txt"
FIRST_DATA = b"written before the damaged member"
# What the final message says for a damaged stream and for an unknown method letter.
FORMAT_CODE, FORMAT_TEXT = -3, "The source file format is invalid."
METHOD_CODE, METHOD_TEXT = -8, ("The file is compressed with an unrecognized compression "
                                "algorithm.")


def words(size, seed=1):
    """size bytes of text that compresses, with matches of every length and distance."""
    rng = random.Random(seed)
    vocabulary = [b"alpha ", b"beta ", b"gamma\r\n", b"    ", b"delta", b"\x00\x01\x02"]
    pieces, length = [], 0
    while length < size:
        piece = rng.choice(vocabulary) if rng.random() < 0.9 else rng.randbytes(5)
        pieces.append(piece)
        length += len(piece)
    return b"".join(pieces)[:size]


def literal_stream(data):
    """A whole stream of data as literals only: groups of a flag byte and up to 8 bytes."""
    items = b"".join(bytes([0xFF]) + data[i:i + 8] for i in range(0, len(data), 8))
    return MAGIC + b"A\x00" + struct.pack("<I", len(data)) + items


def with_stated_size(stream, size):
    return stream[:10] + struct.pack("<I", size) + stream[HEADER_SIZE:]


def records(path):
    """(data offset, name, flags, packed, expanded, data) of every record of a packed file."""
    with open(path, "rb") as f:
        data = f.read()
    starts, _ = record_starts(data)
    found = []
    for start in starts:
        body = data[start + PREAMBLE:]
        packed, expanded, flags = struct.unpack_from("<III", body, 8)
        name = body[FIXED:FIXED + body[20]].decode("latin-1")
        offset = start + PREAMBLE + FIXED + body[20]
        length = packed if flags & COMPRESSED else packed + expanded
        found.append((offset, name, flags, packed, expanded, data[offset:offset + length]))
    return found


def record_index(path, name):
    return [record[1] for record in records(path)].index(name)


def builder_stream(pack, folder, data):
    """The builder's own stream of data: packed with --compress (pack(inputs, *options) gives
    the packed file) and lifted out of the record."""
    source = os.path.join(folder, "data.bin")
    os.makedirs(folder, exist_ok=True)
    with open(source, "wb") as f:
        f.write(data)
    _, _, flags, _, expanded, stream = records(pack([source], "--compress"))[0]
    if not flags & COMPRESSED or expanded != len(data):
        raise AssertionError("the builder stored the data instead of compressing it")
    return stream


def damaged_cases(stream, data):
    """(label, stored bytes, packedSize (None: all of them), expandedSize, final message code
    and text, what verify says) for a good stream of data: each a member the stub must fail."""
    size = len(data)
    states = "not the %d its record states"
    return [
        ("magic altered", stream[:7] + b"\x34" + stream[8:], None, size, FORMAT_CODE,
         FORMAT_TEXT, "does not begin with the magic"),
        ("plain bytes marked compressed", data, None, size, FORMAT_CODE, FORMAT_TEXT,
         "does not begin with the magic"),
        ("12-byte header of the older compressor",
         OLD_MAGIC + struct.pack("<I", size) + stream[HEADER_SIZE:], None, size,
         FORMAT_CODE, FORMAT_TEXT, "does not begin with the magic"),
        ("method letter B", stream[:8] + b"B" + stream[9:], None, size, METHOD_CODE,
         METHOD_TEXT, "names the method byte 66, not 'A'"),
        ("shorter than a header", stream, HEADER_SIZE - 1, size, FORMAT_CODE, FORMAT_TEXT,
         "13 bytes long, shorter than the 14-byte header"),
        ("last byte cut off", stream, len(stream) - 1, size, FORMAT_CODE, FORMAT_TEXT,
         states % size),
        ("cut after the header", stream, HEADER_SIZE, size, FORMAT_CODE, FORMAT_TEXT,
         "expands to 0 bytes, " + states % size),
        ("bytes behind the data", stream + b"\xff\xfftail", None, size,
         FORMAT_CODE, FORMAT_TEXT, states % size),
        ("record's size one too small", stream, None, size - 1, FORMAT_CODE,
         FORMAT_TEXT, "header states %d bytes, not the %d its record states" % (size,
                                                                                size - 1)),
        ("record's size one too large", stream, None, size + 1, FORMAT_CODE,
         FORMAT_TEXT, "header states %d bytes, not the %d its record states" % (size,
                                                                                size + 1)),
        # Header and record agree, the data does not: the expansion ends one byte early, or
        # goes on one byte past the size in a later buffer of the stub.
        ("header and record one too large", with_stated_size(stream, size + 1), None,
         size + 1, FORMAT_CODE, FORMAT_TEXT,
         "expands to %d bytes, " % size + states % (size + 1)),
        ("header and record one too small", with_stated_size(stream, size - 1), None,
         size - 1, FORMAT_CODE, FORMAT_TEXT,
         "expands to %d bytes, " % size + states % (size - 1)),
    ]


def damaged_archive(pack, folder, stored, packed, expanded):
    """A packed file of two members, FIRST and MEMBER, made by pack(inputs) from a fresh
    folder; MEMBER holds the stored bytes and is then marked compressed with the two size
    words (packed None: all the stored bytes). Returns the file and MEMBER's record index."""
    source = os.path.join(folder, "source")
    os.makedirs(source)
    for name, data in [(FIRST, FIRST_DATA), (MEMBER, stored)]:
        with open(os.path.join(source, name), "wb") as f:
            f.write(data)
    exe = pack([source])
    index = record_index(exe, MEMBER)
    packed = len(stored) if packed is None else packed

    def change(body):
        flags = struct.unpack_from("<I", body, 16)[0]
        struct.pack_into("<III", body, 8, packed, expanded, flags | COMPRESSED)

    reseal_record(exe, index, change)
    return exe, index


def verify(pack_program, exe):
    return subprocess.run([pack_program, "verify", exe], capture_output=True, text=True)


def extract(pack_program, exe, target):
    return subprocess.run([pack_program, "extract", "-C", target, exe], capture_output=True,
                          text=True)
