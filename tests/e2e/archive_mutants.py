"""Seeded archives for the differential test: the builder's own output for a random tree, then
the edits a hostile writer or a damaged copy makes (flipped bytes, cuts, size words, header
fields and flags rewritten with the checksums made to match, names from a table of hostile
forms, broken LZ streams). One case comes from one seed, so a case is made again from it."""
import os
import random
import shutil
import struct
import subprocess

from archive_edit import COMPRESSED, DIRECTORY, FIXED, PREAMBLE, data_length, sum64
from drovex_e2e import PACK, STUB, write_file

# Where the header's fields lie, counted from the start of the archive.
ENTRY_COUNT = 20
INFO_INDEX = 24
LANGUAGE = 64
INSTALLER_INDEX = 68
FIRST_TEXT_LENGTH = 72
LEAD_WORD = 16
BODY_LENGTH = 4
HEADER_CHECKSUM = 8
SZDD_MAGIC = b"SZDD\x88\xf0\x27\x33"
SZDD_HEADER = 14
# The variant of the LZ header that carries no method and no name character.
SHORT_SZDD_MAGIC = b"SZ \x88\xf0\x27\x33\xd1"
PASSWORD = "Pw7secret"
DOS_ATTRIBUTES = "user.DOSATTRIB"
# Members of a source tree are named within this many bytes (a long name beside a long
# target folder passes the path limit only in some folders, which verify cannot know).
LONG_NAME = 180
# 1980 to 2100 as FILETIME, the range the builder's stamps come from.
FILETIME_1980 = 119600064000000000
FILETIME_2100 = 157766976000000000

# Names an attacker writes into a record, as the stub reads them (code page 1252 bytes).
HOSTILE_NAMES = [
    # Characters and bytes Windows cannot create.
    b"a*b.txt", b"what?", b"<in", b"out>", b'say"it', b"pipe|d", b"bell\x01", b"unit\x1f.x",
    b"tab\there",
    # A forward slash, a trailing separator, empty and dot names, a leading zero byte.
    b"a/b.txt", b"docs\\", b"docs\\.", b"", b".", b"\x00hidden", b"..", b"x\\\x00y",
    # Folder components ending in a blank or a dot.
    b"a \\b.txt", b"a.\\b.txt", b"a. .\\b",
    # Names that leave the target or open devices.
    b"..\\up.txt", b"\\rooted.txt", b"C:drive.txt", b"x\\..\\..\\y", b"COM1", b"nul.txt",
    b"d\\con", b"CONOUT$", b"lpt1 .log", b"file.txt:stream", b"\\\\server\\share\\x",
    # Names Windows changes: trailing dots and blanks, doubled separators.
    b"trail.", b"blank ", b"both. . ", b"d\\\\x", b"d\\.\\x",
    # Ordinary names that only look strange: high bytes, DBCS lead bytes, long names.
    b"caf\xe9.txt", b"\x81\x5c.txt", b"\xff\xfe", b"~1", b"x" * LONG_NAME,
    b"\\".join([b"deep"] * 30) + b"\\leaf", b" lead", b".dotfile", b"a;b,c=d+e[f]",
]
# Pairs of names that meet once Windows folds case and drops trailing dots and blanks.
COLLIDING_PAIRS = [
    (b"x.", b"x\\y"), (b"d", b"D."), (b"x", b"x.\\y"), (b"A.txt", b"a.txt"),
    (b"Dir\\f", b"dir\\g"), (b"same", b"same"), (b"Sub", b"sub\\inner.txt"),
    (b"f ", b"F"), (b"caf\xc9", b"caf\xe9"),
]
TIME_STAMPS = [0, 1, 2**64 - 1, 2**63, 2**63 - 1, 2**63 + 1, FILETIME_1980, FILETIME_2100,
               0x01D0000000000000, 2**62, 324000000000]
SIZE_CLASSES = [0, 1, 7, 8, 9, 100, 4095, 4096, 4097, 20000]
# Sizes around the 256 KiB buffer of the stub's expansion, drawn rarely: they cost time.
LARGE_SIZES = [262143, 262144, 262145]
BENIGN_NAMES = ["readme.txt", "Setup.exe", "data.bin", "Notes", "caf\u00e9.txt", "a b.c",
                "UPPER.TXT", "lower.txt", "x", "long-" + "n" * 60 + ".dat", "v1.2.3",
                "empty", "\u00c0 la carte", "sp ace", "dot.in.name"]


def random_content(rng, size):
    kind = rng.choice(["text", "noise", "zeros", "repeat"])
    if kind == "noise":
        return rng.randbytes(size)
    if kind == "zeros":
        return bytes(size)
    unit = b"line of text %d\r\n" % rng.randrange(1000) if kind == "text" else rng.randbytes(3)
    return (unit * (size // len(unit) + 1))[:size]


def make_source(rng, folder):
    """A random tree of files and folders with attributes and times, and the builder's options
    that go with it."""
    os.makedirs(folder)
    files = []
    for _ in range(rng.randint(1, 6)):
        parts = [rng.choice(BENIGN_NAMES) for _ in range(rng.choice([1, 1, 1, 2, 3]))]
        path = os.path.join(folder, *parts)
        if os.path.exists(path) or any(os.path.isfile(os.path.join(folder, *parts[:i]))
                                       for i in range(1, len(parts))):
            continue
        if rng.random() < 0.15:
            os.makedirs(path)
        else:
            size = rng.choice(LARGE_SIZES) if rng.random() < 0.03 else rng.choice(SIZE_CLASSES)
            write_file(path, random_content(rng, size))
            files.append(os.path.relpath(path, folder))
        attributes = rng.choice([0, 0, 0, 0x2, 0x4, 0x6, 0x20])
        if attributes:
            os.setxattr(path, DOS_ATTRIBUTES, b"0x%x" % attributes)
        if os.path.isfile(path):
            stamp = rng.randrange(315532800, 4102444800) + rng.random()
            os.utime(path, (stamp, stamp))
            if rng.random() < 0.15:
                os.chmod(path, 0o444)
    options = []
    if rng.random() < 0.5:
        options.append("--compress")
    if rng.random() < 0.15:
        options += ["--password", PASSWORD]
    if files and rng.random() < 0.3:
        options += ["--installer", rng.choice(files).replace("/", "\\")]
    if files and rng.random() < 0.2:
        # The member's bytes are any bytes, so they are stored as they are.
        options += ["--info", rng.choice(files).replace("/", "\\"), "--info-encoding", "raw"]
    for option in ["--product", "--version-line", "--parameters"]:
        if rng.random() < 0.3:
            options += [option, rng.choice(["", "Product 1.0", "x" * rng.randrange(1, 300)])]
    return options


def build_base(rng, scratch, env):
    """The builder's own archive of a random tree: the stub's bytes and the archive's."""
    source = os.path.join(scratch, "source")
    shutil.rmtree(source, ignore_errors=True)
    options = make_source(rng, source)
    output = os.path.join(scratch, "base.exe")
    subprocess.run([PACK, "--stub", STUB, "-o", output, "-q", *options, source], check=True,
                   capture_output=True, env=env)
    with open(output, "rb") as f:
        data = f.read()
    os.remove(output)
    for root, folders, names in os.walk(source):
        for name in folders + names:
            os.chmod(os.path.join(root, name), 0o755)
    shutil.rmtree(source)
    return data, PASSWORD if "--password" in options else None


class Record:
    """One member record as fields, laid out again when the archive is written."""

    def __init__(self, body):
        self.time, self.packed, self.expanded, self.flags = struct.unpack_from("<QIII", body)
        name_length = body[20]
        self.name = bytes(body[FIXED:FIXED + name_length])
        self.data = bytes(body[FIXED + name_length:FIXED + name_length + data_length(body)])
        self.name_length = None
        self.flips = []
        self.sealed = True
        self.body_length = None

    def body(self):
        name_length = len(self.name) if self.name_length is None else self.name_length
        body = bytearray(struct.pack("<QIIIB", self.time, self.packed, self.expanded,
                                     self.flags, name_length & 0xFF))
        body += self.name + self.data
        body += bytes(-len(body) % 8)
        for offset, mask in self.flips:
            body[offset % len(body)] ^= mask
        return bytes(body)

    def laid_out(self):
        body = self.body()
        length = len(body) if self.body_length is None else self.body_length
        checksum = sum64(body) if self.sealed else sum64(body) ^ 1
        return struct.pack("<QQ", length, checksum) + body


class Archive:
    """A packed file split into the stub, the header and the records."""

    def __init__(self, data):
        self.stub_size = os.path.getsize(STUB)
        self.stub = data[:self.stub_size]
        body_length = struct.unpack_from("<I", data, self.stub_size + BODY_LENGTH)[0]
        count = struct.unpack_from("<i", data, self.stub_size + PREAMBLE + 4)[0]
        position = self.stub_size + PREAMBLE + body_length
        self.header = bytearray(data[self.stub_size:position])
        self.header_sealed = True
        self.records = []
        for _ in range(count):
            length = struct.unpack_from("<Q", data, position)[0]
            self.records.append(Record(data[position + PREAMBLE:position + PREAMBLE + length]))
            position += PREAMBLE + length
        self.tail = b""

    def set_header(self, offset, form, value):
        struct.pack_into(form, self.header, offset, value)

    def header_value(self, offset, form):
        return struct.unpack_from(form, self.header, offset)[0]

    def has_password(self):
        lengths = FIRST_TEXT_LENGTH
        for _ in range(3):
            lengths += 2 + struct.unpack_from("<H", self.header, lengths)[0]
        return lengths < len(self.header) and self.header[lengths] == 2

    def password_range(self):
        position = FIRST_TEXT_LENGTH
        for _ in range(3):
            position += 2 + struct.unpack_from("<H", self.header, position)[0]
        return position, position + 17

    def bytes(self):
        archive = bytearray(self.header)
        for record in self.records:
            archive += record.laid_out()
        if self.header_sealed:
            body_length = struct.unpack_from("<I", archive, BODY_LENGTH)[0]
            struct.pack_into("<Q", archive, HEADER_CHECKSUM,
                             sum64(bytes(archive[PREAMBLE:PREAMBLE + body_length])))
        return self.stub + bytes(archive) + self.tail


def szdd_stream(data, expanded):
    return SZDD_MAGIC + b"A\x00" + struct.pack("<I", expanded) + data[SZDD_HEADER:]


# Each edit takes the random source and the archive, changes it, and says what it did.
def edit_hostile_name(rng, archive):
    record = rng.choice(archive.records)
    record.name = rng.choice(HOSTILE_NAMES)
    if rng.random() < 0.2:
        record.flags ^= DIRECTORY
    return "name %r%s" % (record.name, " folder" if record.flags & DIRECTORY else "")


def edit_colliding_names(rng, archive):
    if len(archive.records) < 2:
        archive.records.append(Record(archive.records[0].body()))
    first, second = rng.sample(archive.records, 2)
    pair = rng.choice(COLLIDING_PAIRS)
    if rng.random() < 0.5:
        pair = pair[::-1]
    first.name, second.name = pair
    for record in (first, second):
        if rng.random() < 0.3:
            record.flags ^= DIRECTORY
    return "names %r %r" % (first.name, second.name)


def edit_size_words(rng, archive):
    record = rng.choice(archive.records)
    total = record.packed + record.expanded
    choice = rng.choice(["swap", "all-packed", "all-expanded", "packed+1", "packed-1",
                         "expanded+1", "expanded-1", "zero", "huge"])
    if choice == "swap":
        record.packed, record.expanded = record.expanded, record.packed
    elif choice == "all-packed" and not record.flags & COMPRESSED:
        record.packed, record.expanded = total & 0xFFFFFFFF, 0
    elif choice == "all-expanded" and not record.flags & COMPRESSED:
        record.packed, record.expanded = 0, total & 0xFFFFFFFF
    elif choice in ("packed+1", "packed-1"):
        record.packed = (record.packed + (1 if choice == "packed+1" else -1)) & 0xFFFFFFFF
    elif choice in ("expanded+1", "expanded-1"):
        record.expanded = (record.expanded + (1 if choice == "expanded+1" else -1)) & 0xFFFFFFFF
    elif choice == "zero":
        record.packed = record.expanded = 0
    else:
        setattr(record, rng.choice(["packed", "expanded"]), 0xFFFFFFFF)
    return "size words %s: %d %d" % (choice, record.packed, record.expanded)


def edit_flags(rng, archive):
    record = rng.choice(archive.records)
    record.flags ^= rng.choice([0x01, 0x02, 0x04, 0x08, 0x10, 0x100, 0x200, 0x80000000, 0x1F])
    return "flags 0x%x" % record.flags


def edit_time(rng, archive):
    record = rng.choice(archive.records)
    record.time = rng.choice(TIME_STAMPS + [rng.getrandbits(64)])
    return "time 0x%x" % record.time


def edit_name_length(rng, archive):
    record = rng.choice(archive.records)
    record.name_length = max(0, len(record.name) + rng.choice([-1, 1, 255]))
    return "name length %d for %r" % (record.name_length, record.name)


def edit_lz_stream(rng, archive):
    """Damages the LZ stream of a compressed member, or makes one of a stored member."""
    compressed = [r for r in archive.records if r.flags & COMPRESSED and len(r.data) >= SZDD_HEADER]
    if not compressed:
        record = rng.choice(archive.records)
        record.flags |= COMPRESSED
        return "stored data marked compressed"
    record = rng.choice(compressed)
    choice = rng.choice(["magic", "short-header", "method", "cut", "tail", "expanded+1",
                         "expanded-1", "header-size+1", "header-size-1", "flip-data",
                         "stored-again"])
    data = bytearray(record.data)
    if choice == "magic":
        data[rng.randrange(8)] ^= 1 << rng.randrange(8)
    elif choice == "short-header":
        data = bytearray(SHORT_SZDD_MAGIC + data[10:])
    elif choice == "method":
        data[8] = rng.choice([0, ord("B"), ord("a")])
    elif choice == "cut":
        del data[max(SZDD_HEADER, len(data) - rng.randint(1, 16)):]
    elif choice == "tail":
        data += rng.randbytes(rng.randint(1, 16))
    elif choice in ("expanded+1", "expanded-1"):
        record.expanded = (record.expanded + (1 if choice == "expanded+1" else -1)) & 0xFFFFFFFF
    elif choice in ("header-size+1", "header-size-1"):
        size = struct.unpack_from("<I", data, 10)[0] + (1 if choice == "header-size+1" else -1)
        data = bytearray(szdd_stream(bytes(data), size & 0xFFFFFFFF))
    elif choice == "flip-data" and len(data) > SZDD_HEADER:
        data[rng.randrange(SZDD_HEADER, len(data))] ^= 1 << rng.randrange(8)
    elif choice == "stored-again":
        record.flags &= ~COMPRESSED
        record.packed, record.expanded = len(data), 0
    record.data = bytes(data)
    if record.flags & COMPRESSED:
        record.packed = len(data)
    return "LZ stream %s" % choice


def edit_header_field(rng, archive):
    count = len(archive.records)
    folders = [i for i, r in enumerate(archive.records) if r.flags & DIRECTORY]
    choice = rng.choice(["entry-count", "installer", "info", "language", "lead-word",
                         "password-type", "body-length", "text-length"])
    if choice == "entry-count":
        value = rng.choice([count - 1, count + 1, 0, -1, 2**31 - 1])
        archive.set_header(ENTRY_COUNT, "<i", value)
    elif choice == "installer":
        value = rng.choice([-1, -2, -2**31, count, count - 1, 0] + folders[:1])
        archive.set_header(INSTALLER_INDEX, "<i", value)
    elif choice == "info":
        slot = rng.choice([0, 1, 2])
        value = rng.choice([-1, -2, count, 0] + folders[:1])
        archive.set_header(INFO_INDEX + 4 * slot, "<i", value)
    elif choice == "language":
        value = rng.choice([0, 9, 17, 0xFFFF])
        archive.set_header(LANGUAGE, "<H", value)
    elif choice == "lead-word":
        value = rng.getrandbits(32)
        archive.set_header(LEAD_WORD, "<I", value)
    elif choice == "password-type":
        # Only to a value that is never a password: a password the harness does not know
        # would refuse the run for a reason that is not the archive's.
        value = rng.choice([1, 3, 0xFF] + ([0] if archive.has_password() else []))
        archive.header[archive.password_range()[0]] = value
    elif choice == "body-length":
        value = len(archive.header) - PREAMBLE + rng.choice([-8, 8, -1, 32768])
        archive.set_header(BODY_LENGTH, "<I", value & 0xFFFFFFFF)
    else:
        offset = FIRST_TEXT_LENGTH
        value = archive.header_value(offset, "<H") + rng.choice([-1, 1, 8])
        archive.set_header(offset, "<H", value & 0xFFFF)
    return "header %s %d" % (choice, value)


def edit_record_order(rng, archive):
    choice = rng.choice(["duplicate", "drop", "swap"])
    if choice == "duplicate":
        archive.records.insert(rng.randrange(len(archive.records) + 1),
                               Record(rng.choice(archive.records).body()))
    elif choice == "drop" and len(archive.records) > 1:
        del archive.records[rng.randrange(len(archive.records))]
    elif len(archive.records) > 1:
        i, j = rng.sample(range(len(archive.records)), 2)
        archive.records[i], archive.records[j] = archive.records[j], archive.records[i]
    # The count follows the records, so the edit is not also a miscount.
    archive.set_header(ENTRY_COUNT, "<i", len(archive.records))
    return "records %s" % choice


def edit_flip(rng, archive):
    """One flipped byte: in a record body (checksum made to match, or not), in a record
    preamble, or in the header (outside a password, whose change the harness cannot follow)."""
    where = rng.choice(["body", "body", "preamble", "header"])
    if where == "header":
        start, stop = archive.password_range() if archive.has_password() else (0, 0)
        offset = rng.choice([o for o in range(len(archive.header)) if not start <= o < stop])
        archive.header[offset] ^= 1 << rng.randrange(8)
        archive.header_sealed = rng.random() < 0.8
        return "header byte %d flipped%s" % (offset, "" if archive.header_sealed else ", unsealed")
    record = rng.choice(archive.records)
    if where == "preamble":
        length = len(record.body())
        record.body_length = length ^ (1 << rng.randrange(12))
        return "record body length %d for %d" % (record.body_length, length)
    offset = rng.randrange(len(record.body()))
    record.flips.append((offset, 1 << rng.randrange(8)))
    record.sealed = rng.random() < 0.8
    return "record byte %d flipped%s" % (offset, "" if record.sealed else ", unsealed")


EDITS = [
    (edit_hostile_name, 5), (edit_colliding_names, 4), (edit_size_words, 3), (edit_flags, 2),
    (edit_time, 2), (edit_name_length, 1), (edit_lz_stream, 4), (edit_header_field, 3),
    (edit_record_order, 2), (edit_flip, 3),
]


def cut_or_extend(rng, data, stub_size):
    """The file cut short at a random place of the archive, or with bytes behind its end."""
    if rng.random() < 0.7:
        at = rng.randrange(stub_size, len(data))
        return data[:at], "cut at %d of %d" % (at, len(data))
    extra = rng.randbytes(rng.randint(1, 64))
    return data + extra, "%d bytes appended" % len(extra)


def make_case(seed, scratch, env):
    """The archive of one case, its password (or None) and what was done to it."""
    rng = random.Random(seed)
    data, password = build_base(rng, scratch, env)
    steps = ["builder's output"]
    if rng.random() < 0.1:
        return data, password, steps
    archive = Archive(data)
    if not archive.records:
        return data, password, steps
    edits, weights = zip(*EDITS)
    for edit in rng.choices(edits, weights, k=rng.choice([1, 1, 1, 2, 3])):
        steps.append(edit(rng, archive))
    data = archive.bytes()
    if rng.random() < 0.1:
        data, step = cut_or_extend(rng, data, archive.stub_size)
        steps.append(step)
    return data, password, steps
