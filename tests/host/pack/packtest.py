"""Shared helpers of the archive builder's tests: running drovex-pack and its test helpers,
making small fixtures in a temporary directory, and a reader of the archive format written
here independently of the C++ sources, so that the tests check the bytes, not the code."""

import dataclasses
import os
import pty
import select
import struct
import subprocess
import tempfile
import unittest

PACK = os.environ["DROVEX_PACK"]
ARCHIVE_DUMP = os.environ["DROVEX_ARCHIVE_DUMP"]
SZDD_ENCODE = os.environ["DROVEX_SZDD_ENCODE"]


def make_stub(size=1536, size_text=None, certificate=False, pe_magic=b"PE\0\0",
              string_type=6):
    """A minimal Windows executable of the given size whose only resource is string table
    block 1, with string 1 giving size_text (by default the size itself). Nothing of it runs:
    the builder only reads its headers and copies it."""
    resources = bytearray()
    # Root directory (types), then the block directory, then the language directory: each a
    # 16-byte header with one id entry.
    for entry_id, target in [(string_type, 0x80000018), (1, 0x80000030), (0x409, 0x48)]:
        resources += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1)
        resources += struct.pack("<II", entry_id, target)
    text = (str(size) if size_text is None else size_text).encode("utf-16-le")
    block = struct.pack("<H", 0) + struct.pack("<H", len(text) // 2) + text
    block += struct.pack("<H", 0) * 14
    section_address, section_offset = 0x1000, 0x200
    resources += struct.pack("<IIII", section_address + 0x58, len(block), 0, 0)
    resources += block
    optional = bytearray(224)
    struct.pack_into("<H", optional, 0, 0x10B)
    struct.pack_into("<I", optional, 92, 16)
    struct.pack_into("<II", optional, 96 + 2 * 8, section_address, len(resources))
    if certificate:
        struct.pack_into("<II", optional, 96 + 4 * 8, size - 16, 16)
    section = struct.pack("<8sIIIIIIHHI", b".rsrc", len(resources), section_address,
                          len(resources), section_offset, 0, 0, 0, 0, 0x40000040)
    image = bytearray(64)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 0x40)
    image += pe_magic + struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, len(optional), 0x102)
    image += optional + section
    image += bytes(section_offset - len(image)) + resources
    if len(image) > size:
        raise ValueError("a stub of %d bytes cannot hold its headers" % size)
    return bytes(image) + bytes(size - len(image))


# The builder copies the stub and appends the archive; this one passes its checks.
FAKE_STUB = make_stub()

MAGIC = b"AFI3"
SCRAMBLE_KEY = 0xA5
FILETIME_UNIX_EPOCH = 116444736000000000
TICKS_PER_SECOND = 10_000_000
UINT64_MASK = (1 << 64) - 1

ENTRY_READONLY = 0x01
ENTRY_SYSTEM = 0x02
ENTRY_HIDDEN = 0x04
ENTRY_ARCHIVE = 0x08
ENTRY_DIRECTORY = 0x10
ENTRY_COMPRESSED = 0x100

SZDD_MAGIC = b"SZDD\x88\xf0\x27\x33"

# drovex-pack's exit statuses by cause: an archive or input refused or broken, a mistake on
# the command line, a file that cannot be read or written.
REFUSED = 1
USAGE = 2
INPUT_OUTPUT = 3


class ArchiveError(Exception):
    """The bytes do not form a well-formed archive."""


def sum64(data):
    if len(data) % 8:
        return 0
    return sum(struct.unpack("<%dQ" % (len(data) // 8), data)) & UINT64_MASK


def round_up8(n):
    return (n + 7) // 8 * 8


def scramble(password):
    """The builder's direction, written from the format description."""
    plain = password.ljust(16, b"\x00")
    return bytes([plain[0] ^ SCRAMBLE_KEY] + [plain[i] ^ plain[i - 1] for i in range(1, 16)])


def unscramble(block):
    plain = [block[0] ^ SCRAMBLE_KEY]
    for i in range(1, 16):
        plain.append(plain[-1] ^ block[i])
    return bytes(plain).split(b"\x00", 1)[0]


@dataclasses.dataclass
class Header:
    body_length: int
    checksum: int
    body: bytes
    lead_word: int
    entry_count: int
    info_index: list
    language: int
    language_padding: bytes
    installer_index: int
    parameters: bytes
    product_line: bytes
    version_line: bytes
    password_type: int
    password_block: bytes
    padding: bytes
    size: int


@dataclasses.dataclass
class Record:
    position: int
    body_length: int
    checksum: int
    body: bytes
    time_stamp: int
    packed_size: int
    expanded_size: int
    flags: int
    name: bytes
    data_offset: int
    data: bytes
    padding: bytes


@dataclasses.dataclass
class Archive:
    stub: bytes
    header: Header
    records: list
    end: int

    def names(self):
        return [r.name.decode("utf-8") for r in self.records]

    def record(self, name):
        for r in self.records:
            if r.name == name.encode("utf-8"):
                return r
        raise KeyError(name)


def read_header(data, offset):
    if data[offset:offset + 4] != MAGIC:
        raise ArchiveError("no magic at the archive offset")
    body_length, checksum = struct.unpack_from("<IQ", data, offset + 4)
    body = data[offset + 16:offset + 16 + body_length]
    if len(body) != body_length:
        raise ArchiveError("header body cut short")
    lead_word, entry_count = struct.unpack_from("<Ii", body, 0)
    info_index = list(struct.unpack_from("<10i", body, 8))
    (language,) = struct.unpack_from("<H", body, 48)
    (installer_index,) = struct.unpack_from("<i", body, 52)
    texts = []
    position = 56
    for _ in range(3):
        (length,) = struct.unpack_from("<H", body, position)
        texts.append(body[position + 2:position + 2 + length])
        position += 2 + length
    password_type = body[position]
    password_block = body[position + 1:position + 17] if password_type == 2 else b""
    used = position + 1 + len(password_block)
    return Header(body_length, checksum, body, lead_word, entry_count, info_index, language,
                  body[50:52], installer_index, texts[0], texts[1], texts[2], password_type,
                  password_block, body[used:], 16 + round_up8(used))


def read_record(data, position):
    body_length, checksum = struct.unpack_from("<QQ", data, position)
    body = data[position + 16:position + 16 + body_length]
    if len(body) != body_length:
        raise ArchiveError("record body cut short at %d" % position)
    time_stamp, packed, expanded, flags, name_length = struct.unpack_from("<QIIIB", body, 0)
    name = body[21:21 + name_length]
    data_length = packed if flags & ENTRY_COMPRESSED else packed + expanded
    member_data = body[21 + name_length:21 + name_length + data_length]
    if len(member_data) != data_length:
        raise ArchiveError("record data runs past its body at %d" % position)
    padding = body[21 + name_length + data_length:]
    return Record(position, body_length, checksum, body, time_stamp, packed, expanded, flags,
                  name, position + 37 + name_length, member_data, padding)


def read_archive(data, stub_size):
    header = read_header(data, stub_size)
    records = []
    position = stub_size + header.size
    for _ in range(header.entry_count):
        record = read_record(data, position)
        records.append(record)
        position += 16 + record.body_length
    return Archive(data[:stub_size], header, records, position)


def write_file(path, data=b"", mtime_ns=None, mode=None, dosattrib=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    set_metadata(path, mtime_ns, mode, dosattrib)
    return path


def make_dir(path, mtime_ns=None, mode=None, dosattrib=None):
    os.makedirs(path, exist_ok=True)
    set_metadata(path, mtime_ns, mode, dosattrib)
    return path


def set_metadata(path, mtime_ns=None, mode=None, dosattrib=None):
    if dosattrib is not None:
        os.setxattr(path, "user.DOSATTRIB", dosattrib)
    if mode is not None:
        os.chmod(path, mode)
    if mtime_ns is not None:
        os.utime(path, ns=(mtime_ns, mtime_ns))


def run(command, env=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run(command, capture_output=True, env=full_env)


def run_with_stderr_on_a_terminal(command, limit_seconds):
    """Runs the command with stderr on a pty and stdout piped: everything it showed on the
    terminal, what it wrote to stdout, and its status. Reading ends when the terminal is
    closed or stays silent for limit_seconds."""
    leader, follower = pty.openpty()
    try:
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=follower)
        os.close(follower)
        shown = b""
        while True:
            ready, _, _ = select.select([leader], [], [], limit_seconds)
            if not ready:
                break
            try:
                chunk = os.read(leader, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        status = process.wait(limit_seconds)
        written = process.stdout.read()
        process.stdout.close()
        return shown, written, status
    finally:
        os.close(leader)


def write_cut_szdd_stream(source, encoded, broken):
    """Encodes source into encoded with the test encoder, and writes the stream without its
    last byte to broken: an SZDD stream that is not whole."""
    result = run([SZDD_ENCODE, source, encoded])
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    with open(encoded, "rb") as f:
        return write_file(broken, f.read()[:-1])


def parse_dump_line(line):
    """One line of archive-dump: a kind and its key=value fields."""
    kind, *fields = line.split(" ")
    return kind, dict(field.split("=", 1) for field in fields)


class PackTestCase(unittest.TestCase):
    """A test with its own temporary directory and a fake stub inside it."""

    def setUp(self):
        self._temporary = tempfile.TemporaryDirectory(prefix="drovex-pack-test-")
        self.root = self._temporary.name
        self.stub = write_file(self.path("stub.bin"), FAKE_STUB)
        self.output = self.path("out", "archive.exe")
        os.makedirs(os.path.dirname(self.output))

    def tearDown(self):
        # Read-only directories would keep their contents from being removed.
        for directory, subdirectories, _ in os.walk(self.root):
            for name in subdirectories:
                os.chmod(os.path.join(directory, name), 0o755)
        self._temporary.cleanup()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def run_pack(self, inputs, *options, env=None, output=None):
        command = [PACK, "--stub", self.stub, "--output", output or self.output]
        return run(command + list(options) + list(inputs), env)

    def pack(self, inputs, *options, env=None):
        """Runs the builder, which must succeed, and reads the archive it wrote."""
        result = self.run_pack(inputs, *options, env=env)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stderr, b"")
        with open(self.output, "rb") as f:
            data = f.read()
        archive = read_archive(data, len(FAKE_STUB))
        self.assertEqual(archive.end, len(data), "bytes behind the last record")
        return archive

    def assert_well_formed(self, archive):
        """Checksums, lengths and padding of the header and every record."""
        header = archive.header
        self.assertEqual(archive.stub, FAKE_STUB)
        self.assertEqual(header.body_length, header.size - 16)
        self.assertEqual(header.checksum, sum64(header.body))
        self.assertEqual(header.padding, bytes(len(header.padding)))
        self.assertLess(len(header.padding), 8)
        self.assertEqual(header.language_padding, b"\x00\x00")
        for record in archive.records:
            with self.subTest(record=record.name):
                self.assertEqual(record.body_length % 8, 0)
                self.assertEqual(record.checksum, sum64(record.body))
                self.assertEqual(record.padding, bytes(len(record.padding)))
                self.assertLess(len(record.padding), 8)
