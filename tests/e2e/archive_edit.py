"""Editing the records of a packed file as a hostile or damaged archive would hold them: the
checksum, the record map, and records rewritten with new names, size words or preambles."""
import os
import struct

from drovex_e2e import STUB

PREAMBLE = 16
FIXED = 21
COMPRESSED = 0x100
DIRECTORY = 0x10


def sum64(body):
    if len(body) % 8:
        return 0
    return sum(struct.unpack_from("<%dQ" % (len(body) // 8), body)) & (2**64 - 1)


def record_starts(data):
    """The file positions of the records of a packed file, and the end of the last one."""
    stub_size = os.path.getsize(STUB)
    header_body = struct.unpack_from("<I", data, stub_size + 4)[0]
    count = struct.unpack_from("<i", data, stub_size + PREAMBLE + 4)[0]
    position = stub_size + PREAMBLE + header_body
    starts = []
    for _ in range(count):
        starts.append(position)
        position += PREAMBLE + struct.unpack_from("<Q", data, position)[0]
    return starts, position


def data_length(body):
    packed, expanded, flags = struct.unpack_from("<III", body, 8)
    if flags & DIRECTORY:
        return 0
    return packed if flags & COMPRESSED else packed + expanded


def sealed_record(body):
    """A preamble with the body's length and checksum, followed by the body."""
    return struct.pack("<QQ", len(body), sum64(body)) + body


def rename_member(path, index, name):
    """Lays record index anew around its data with the new name (bytes), sealed again."""
    with open(path, "rb") as f:
        data = f.read()
    starts, end = record_starts(data)
    start = starts[index]
    stop = starts[index + 1] if index + 1 < len(starts) else end
    body = data[start + PREAMBLE:stop]
    old_name_length = body[20]
    payload = body[FIXED + old_name_length:FIXED + old_name_length + data_length(body)]
    new_body = bytearray(body[:20]) + bytes([len(name)]) + name + payload
    new_body += bytes(-len(new_body) % 8)
    with open(path, "wb") as f:
        f.write(data[:start] + sealed_record(bytes(new_body)) + data[stop:])


def reseal_record(path, index, change):
    """Lets change edit the body of record index in place (a bytearray of the same length) and
    reseals the record's checksum; the member's data offset."""
    with open(path, "r+b") as f:
        data = f.read()
        start = record_starts(data)[0][index]
        body_length = struct.unpack_from("<Q", data, start)[0]
        body = bytearray(data[start + PREAMBLE:start + PREAMBLE + body_length])
        change(body)
        f.seek(start + 8)
        f.write(struct.pack("<Q", sum64(bytes(body))))
        f.seek(start + PREAMBLE)
        f.write(body)
        return start + PREAMBLE + FIXED + body[20]


def set_size_words(path, packed, expanded, index=0):
    """Rewrites the size words of a record and reseals its checksum; the member's data offset."""
    return reseal_record(path, index, lambda body: struct.pack_into("<II", body, 8, packed,
                                                                    expanded))
