"""Compressed members: the SZDD encoder's output expands byte-exact with the independent
msexpand for a table of inputs, and drovex-pack --compress stores a file compressed exactly
when that is smaller, with the size words and flag the stub expects."""

import os
import random
import shutil
import subprocess
import unittest

import packtest
from packtest import ENTRY_ARCHIVE, ENTRY_COMPRESSED, ENTRY_DIRECTORY, FAKE_STUB, SZDD_MAGIC

MSEXPAND = shutil.which("msexpand")
WINDOW_SIZE = 4096
FIRST_SLOT = WINDOW_SIZE - 16


def encoder_inputs():
    rng = random.Random(20240611)
    periods = {n: rng.randbytes(n) for n in (4095, 4096, 4097, 5000)}
    text = b"".join(b"line %d of a repetitive text file\r\n" % (i % 37) for i in range(2000))
    mixed = b"".join(text[:rng.randrange(1, 4000)] + rng.randbytes(rng.randrange(1, 3000))
                     for _ in range(900))
    return [
        ("empty", b""),
        ("one byte", b"x"),
        ("two bytes", b"ab"),
        ("three equal bytes", b"aaa"),
        ("eight literals, one full group", b"abcdefgh"),
        ("nine literals, a second group", b"abcdefghi"),
        ("leading blanks matched in the window fill", b" " * 18 + b"x" + b" " * 40),
        ("blanks only", b" " * 5000),
        ("overlapping copy", b"abc" * 1000),
        ("repetitive text", text),
        ("random", rng.randbytes(65536)),
        ("period 4095, the longest distance", periods[4095] * 3),
        ("period 4096", periods[4096] * 3),
        ("period 4097", periods[4097] * 3),
        ("period 5000, beyond the window", periods[5000] * 3),
        ("long run of one letter", b"a" * 100_000),
        ("long run of zeros", bytes(70_000)),
        ("runs of changing length", b"".join(bytes([i % 256]) * (i % 50 + 1)
                                             for i in range(3000))),
        ("every byte value", bytes(range(256)) * 64),
        ("a few MiB of text and noise", mixed),
    ]


# The format's costs: a flag bit and the byte of a literal, a flag bit and two bytes of a
# match of 3..18 bytes reading at most 4095 bytes back.
LITERAL_BITS = 9
MATCH_BITS = 17
MIN_MATCH = 3
MAX_MATCH = 18
MAX_DISTANCE = WINDOW_SIZE - 1
# The encoder parses in chunks of 512 KiB; this input spans several.
PARSE_CHUNK_SIZE = 512 * 1024
MULTI_CHUNK_SIZE = 1_100_000


def optimal_size(data):
    """The smallest SZDD stream for data: a shortest path over the items, where at each
    position the longest match (any earlier start in the window, the initial blanks
    included, the copy allowed to overlap the bytes it produces) and every shorter prefix
    of it may be taken. Header, then items packed eight to a flag byte."""
    stream = b" " * WINDOW_SIZE + data
    start, end = WINDOW_SIZE, len(stream)
    infinity = float("inf")
    cost = [infinity] * (end + 1)
    cost[start] = 0
    for i in range(start, end):
        cost[i + 1] = min(cost[i + 1], cost[i] + LITERAL_BITS)
        # A match of some length has one of every shorter length at the same start, so the
        # longest is found by bisection.
        longest, too_long = MIN_MATCH - 1, min(MAX_MATCH, end - i) + 1
        while too_long - longest > 1:
            length = (longest + too_long) // 2
            if stream.find(stream[i:i + length], i - MAX_DISTANCE, i - 1 + length) >= 0:
                longest = length
            else:
                too_long = length
        for length in range(MIN_MATCH, longest + 1):
            cost[i + length] = min(cost[i + length], cost[i] + MATCH_BITS)
    return 14 + (cost[end] + 7) // 8


def multi_chunk_input():
    rng = random.Random(77)
    words = [b"archive ", b"member ", b"folder\r\n", b"    ", b"0123", b"\x00\x00\x00"]
    pieces = []
    while sum(map(len, pieces)) < MULTI_CHUNK_SIZE:
        pieces.append(b"".join(rng.choice(words) for _ in range(rng.randrange(1, 300))))
        pieces.append(rng.randbytes(rng.randrange(1, 200)))
    return b"".join(pieces)[:MULTI_CHUNK_SIZE]


def border_runs_input():
    """One member of three parse chunks whose borders fall inside runs of one byte, longer
    than the part of the next chunk that a chunk's parse runs on into: there the cheapest
    paths of two neighbouring chunks may stay apart (items of 18 bytes from different
    starts), which the encoder must still join into one cheapest path."""
    base = multi_chunk_input()
    return (base[:PARSE_CHUNK_SIZE - 3000] + b"a" * 7000 +
            base[PARSE_CHUNK_SIZE + 4000:2 * PARSE_CHUNK_SIZE - 100] + bytes(9000) +
            base[2 * PARSE_CHUNK_SIZE + 8900:])


def szdd_items(stream):
    """The items of an SZDD stream: ("literal", byte) or ("match", distance, length), the
    distance counted back from the slot the match's first byte goes to."""
    items = []
    position = 14
    slot = FIRST_SLOT
    while position < len(stream):
        flags = stream[position]
        position += 1
        for bit in range(8):
            if position >= len(stream):
                break
            if flags >> bit & 1:
                items.append(("literal", stream[position]))
                position += 1
                slot += 1
            else:
                low, high = stream[position], stream[position + 1]
                source = low | (high & 0xF0) << 4
                length = (high & 0x0F) + 3
                items.append(("match", (slot - source) % WINDOW_SIZE or WINDOW_SIZE, length))
                position += 2
                slot += length
    return items


def expand(test, szdd):
    result = subprocess.run([MSEXPAND], input=szdd, capture_output=True)
    test.assertEqual(result.returncode, 0, result.stderr)
    return result.stdout


@unittest.skipIf(MSEXPAND is None, "msexpand is not installed")
class EncoderTest(packtest.PackTestCase):
    def encode(self, data):
        source = packtest.write_file(self.path("input.bin"), data)
        encoded_path = self.path("input.szdd")
        result = packtest.run([packtest.SZDD_ENCODE, source, encoded_path])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(encoded_path, "rb") as f:
            encoded = f.read()
        self.assertEqual(int(result.stdout), len(encoded))
        return encoded

    def test_expands_byte_exact_with_msexpand(self):
        for label, data in encoder_inputs():
            with self.subTest(label, size=len(data)):
                encoded = self.encode(data)
                self.assertEqual(encoded[:8], SZDD_MAGIC)
                self.assertEqual(encoded[8:10], b"A\x00")
                self.assertEqual(int.from_bytes(encoded[10:14], "little"), len(data))
                self.assertEqual(expand(self, encoded), data)

    def test_size_equals_the_optimal_parse(self):
        inputs = [(label, data) for label, data in encoder_inputs() if len(data) <= 100_000]
        inputs.append(("several parse chunks", multi_chunk_input()))
        inputs.append(("a run past one parse chunk", b"a" * 600_000))
        inputs.append(("runs across the chunk borders", border_runs_input()))
        for label, data in inputs:
            with self.subTest(label, size=len(data)):
                self.assertEqual(len(self.encode(data)), optimal_size(data))

    def test_matches_reach_the_window_fill_and_the_longest_distance(self):
        # These inputs only prove those paths against msexpand if the encoder takes them.
        blanks = szdd_items(self.encode(b" " * 18 + b"x"))
        self.assertEqual((blanks[0][0], blanks[0][2]), ("match", 18))
        block = random.Random(3).randbytes(4095)
        distances = [item[1] for item in szdd_items(self.encode(block * 3))
                     if item[0] == "match"]
        self.assertEqual(max(distances), 4095)

    def test_repetitive_inputs_shrink(self):
        for label, data in [("run", b"a" * 100_000), ("blanks", b" " * 5000),
                            ("overlapping copy", b"abc" * 1000)]:
            with self.subTest(label):
                # A match of 18 bytes costs 2 bytes and one flag bit; a few literals start it.
                self.assertLess(len(self.encode(data)), 14 + 8 + len(data) * 2.125 / 18)


@unittest.skipIf(MSEXPAND is None, "msexpand is not installed")
class CompressedMemberTest(packtest.PackTestCase):
    def encoded_size(self, data):
        source = packtest.write_file(self.path("probe", "input.bin"), data)
        result = packtest.run([packtest.SZDD_ENCODE, source, self.path("probe", "out.szdd")])
        self.assertEqual(result.returncode, 0, result.stderr)
        return int(result.stdout)

    def pack_with_thread_counts(self, inputs, folder):
        """The archive's bytes packed with --compress on 1, 2 and 16 threads, each equal to
        the one-thread pack; the 16 threads' bytes."""
        archives = {}
        for threads in ("1", "2", "16"):
            output = self.path(folder, threads + ".exe")
            result = self.run_pack(inputs, "--compress", output=output,
                                   env={"DROVEX_PACK_THREADS": threads})
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(output, "rb") as f:
                archives[threads] = f.read()
        self.assertEqual(archives["1"], archives["2"])
        self.assertEqual(archives["1"], archives["16"])
        return archives["16"]

    def assert_member(self, record, data):
        """Compressed exactly when the encoder's output is smaller than the file."""
        encoded_size = self.encoded_size(data)
        if encoded_size < len(data):
            self.assertEqual(record.flags, ENTRY_ARCHIVE | ENTRY_COMPRESSED)
            self.assertEqual((record.packed_size, record.expanded_size),
                             (encoded_size, len(data)))
            self.assertEqual(record.data[:8], SZDD_MAGIC)
            self.assertEqual(expand(self, record.data), data)
        else:
            self.assertEqual(record.flags, ENTRY_ARCHIVE)
            self.assertEqual((record.packed_size, record.expanded_size), (len(data), 0))
            self.assertEqual(record.data, data)

    def test_members_expand_with_msexpand(self):
        rng = random.Random(11)
        contents = {
            "empty": b"",
            "one-byte": b"x",
            "short-text": b"Hello, world!",
            "random": rng.randbytes(1000),
            "text": b"compress me " * 3000,
            "run": b"a" * 100_000,
            "window": rng.randbytes(4095) * 2,
        }
        tree = self.path("tree")
        for name, data in contents.items():
            packtest.write_file(os.path.join(tree, name), data)
        packtest.make_dir(os.path.join(tree, "subdir"))
        archive = self.pack([tree], "--compress")
        self.assert_well_formed(archive)
        for name, data in contents.items():
            with self.subTest(name):
                self.assert_member(archive.record(name), data)
        compressed = [r.name for r in archive.records if r.flags & ENTRY_COMPRESSED]
        self.assertEqual(sorted(compressed), [b"run", b"text", b"window"])
        self.assertEqual(archive.record("subdir").flags, ENTRY_DIRECTORY)

    def test_stored_instead_unless_smaller(self):
        # Random bytes followed by a run: while the run's last match grows from 3 to 18 bytes
        # the compressed size stays put and the file grows, so the difference passes through
        # every value; find the file whose compressed form is exactly as long, and one byte
        # shorter.
        prefix = random.Random(5).randbytes(100)
        by_difference = {}
        for run in range(1, 120):
            data = prefix + b"a" * run
            by_difference.setdefault(self.encoded_size(data) - len(data), data)
        self.assertIn(0, by_difference)
        self.assertIn(-1, by_difference)
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, "equal"), by_difference[0])
        packtest.write_file(os.path.join(tree, "one-smaller"), by_difference[-1])
        archive = self.pack([tree], "--compress")
        self.assertEqual(archive.record("equal").flags, ENTRY_ARCHIVE)
        self.assertEqual(archive.record("equal").data, by_difference[0])
        self.assertEqual(archive.record("one-smaller").flags, ENTRY_ARCHIVE | ENTRY_COMPRESSED)
        self.assertEqual(archive.record("one-smaller").packed_size,
                         len(by_difference[-1]) - 1)
        self.assertEqual(expand(self, archive.record("one-smaller").data), by_difference[-1])

    def test_members_of_several_chunks_that_outgrow_their_file_are_stored(self):
        # A compressed record is written into the archive as its stream is made; once the
        # stream reaches the file's size, what was written of it is cut off and the file is
        # stored: in random bytes after a few chunks, and in text followed by random bytes
        # only in the last chunk. Random bytes take 9 bits each, so the text's saving is used
        # up after 8 random bytes for each byte saved; what follows outgrows the file by the
        # margin's eighth. The members around them stay whole.
        rng = random.Random(31)
        text = multi_chunk_input()
        prefix = text[:300_000]
        margin = 8 * 30_000
        late = prefix + rng.randbytes(8 * (len(prefix) - self.encoded_size(prefix)) + margin)
        contents = {
            "a-before": text,
            "b-noise": rng.randbytes(3 * PARSE_CHUNK_SIZE + 1000),
            "c-late": late,
            "d-after": text[:PARSE_CHUNK_SIZE + 5000],
        }
        tree = self.path("tree")
        for name, data in contents.items():
            packtest.write_file(os.path.join(tree, name), data)
        archive = packtest.read_archive(self.pack_with_thread_counts([tree], "out"),
                                        len(FAKE_STUB))
        self.assert_well_formed(archive)
        for name, data in contents.items():
            with self.subTest(name):
                self.assert_member(archive.record(name), data)
        stored = [r.name for r in archive.records if not r.flags & ENTRY_COMPRESSED]
        self.assertEqual(stored, [b"b-noise", b"c-late"])

    def test_parallel_and_single_threaded_packs_are_identical(self):
        rng = random.Random(23)
        tree = self.path("tree")
        for i in range(40):
            size = rng.choice([0, 1, 100, 5000, 70_000])
            data = rng.randbytes(size // 2) + b"repeat " * (size // 14)
            packtest.write_file(os.path.join(tree, "folder%d" % (i % 4), "m%02d" % i), data)
        packtest.write_file(os.path.join(tree, "large"), multi_chunk_input())
        archive = packtest.read_archive(self.pack_with_thread_counts([tree], "out"),
                                        len(packtest.FAKE_STUB))
        self.assert_well_formed(archive)
        self.assertEqual(expand(self, archive.record("large").data), multi_chunk_input())

    def test_one_member_of_several_chunks_is_the_same_for_every_thread_count(self):
        # The chunks of one member are parsed on several threads and joined in order: the
        # stream is the encoder's own, whichever thread parsed which chunk.
        for label, data in [("text and noise", multi_chunk_input()),
                            ("runs across the chunk borders", border_runs_input())]:
            with self.subTest(label):
                source = packtest.write_file(self.path(label, "member.bin"), data)
                archive = self.pack_with_thread_counts([source], label)
                record = packtest.read_archive(archive, len(FAKE_STUB)).records[0]
                self.assertEqual(record.flags, ENTRY_ARCHIVE | ENTRY_COMPRESSED)
                self.assertEqual(record.packed_size, self.encoded_size(data))
                self.assertEqual(expand(self, record.data), data)

    def test_a_members_stream_does_not_depend_on_the_members_before_it(self):
        # The chunks' buffers pass from member to member: a member packed after others of
        # other contents and sizes has the stream it has when packed alone.
        member = border_runs_input()
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, "a"), multi_chunk_input()[::-1])
        packtest.write_file(os.path.join(tree, "b"), bytes(3 * PARSE_CHUNK_SIZE + 5000))
        packtest.write_file(os.path.join(tree, "c"), b"short " * 300)
        packtest.write_file(os.path.join(tree, "d"), member)
        alone = packtest.write_file(self.path("alone", "d"), member)
        for threads in ("1", "2", "16"):
            with self.subTest(threads=threads):
                env = {"DROVEX_PACK_THREADS": threads}
                after = self.pack([tree], "--compress", env=env).record("d")
                first = self.pack([alone], "--compress", env=env).record("d")
                self.assertEqual(after.flags, ENTRY_ARCHIVE | ENTRY_COMPRESSED)
                self.assertEqual(after.data, first.data)

    def test_without_the_option_everything_is_stored(self):
        data = b"compress me " * 3000
        path = packtest.write_file(self.path("text"), data)
        record = self.pack([path]).records[0]
        self.assertEqual(record.flags, ENTRY_ARCHIVE)
        self.assertEqual(record.data, data)


MSCOMPRESS = shutil.which("mscompress")


class PrecompressedTest(packtest.PackTestCase):
    """--precompressed takes a stream exactly when the stub would expand it whole: the
    standard header with method 'A' (whatever its name byte), and an expansion to the size
    the header states. A file without the magic is an ordinary file and is stored."""

    def stream_of(self, data):
        source = packtest.write_file(self.path("encode", "input.bin"), data)
        encoded = self.path("encode", "input.szdd")
        result = packtest.run([packtest.SZDD_ENCODE, source, encoded])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(encoded, "rb") as f:
            return f.read()

    def pack_one(self, name, stream):
        path = packtest.write_file(self.path("in", name), stream)
        return self.run_pack([path], "--precompressed")

    def test_what_is_taken_and_what_is_stored(self):
        data = b"a line of a text to compress\r\n" * 300
        stream = self.stream_of(data)
        older_header = b"SZ \x88\xf0\x27\x33\xd1" + stream[10:14] + stream[14:]
        # (label, file, kept as a compressed stream)
        cases = [
            ("the builder's stream", stream, True),
            ("a name byte in the header", stream[:9] + b"t" + stream[10:], True),
            # One more byte begins a match that never comes: the stub writes the same bytes.
            ("one byte behind the data", stream + b"\x00", True),
            ("the older 12-byte header", older_header, False),
            ("the magic, shorter than a header", stream[:8], False),
        ]
        for number, (label, content, compressed) in enumerate(cases):
            with self.subTest(label):
                result = self.pack_one("member-%d.tx_" % number, content)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.output, "rb") as f:
                    record = packtest.read_archive(f.read(), len(FAKE_STUB)).records[0]
                self.assertEqual(record.data, content)
                if compressed:
                    self.assertEqual(record.flags & ENTRY_COMPRESSED, ENTRY_COMPRESSED)
                    self.assertEqual(record.expanded_size, len(data))
                else:
                    self.assertEqual(record.flags & ENTRY_COMPRESSED, 0)

    @unittest.skipIf(MSCOMPRESS is None, "mscompress is not installed")
    def test_a_stream_of_mscompress_is_taken(self):
        data = b"another compressor's stream " * 200
        source = packtest.write_file(self.path("peer", "file.txt"), data)
        subprocess.run([MSCOMPRESS, source], check=True, capture_output=True)
        with open(source + "_", "rb") as f:
            stream = f.read()
        result = self.pack_one("file.tx_", stream)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.output, "rb") as f:
            record = packtest.read_archive(f.read(), len(FAKE_STUB)).records[0]
        self.assertEqual((record.flags & ENTRY_COMPRESSED, record.expanded_size),
                         (ENTRY_COMPRESSED, len(data)))

    def test_streams_the_stub_would_expand_wrongly_are_refused(self):
        data = bytes(range(256)) * 20
        stream = self.stream_of(data)
        cases = [
            ("method letter B", stream[:8] + b"B" + stream[9:], "names the method byte 66"),
            ("a stated size one too small", stream[:10] + (len(data) - 1).to_bytes(4, "little")
             + stream[14:], "expands to %d bytes, not the %d its header states"
             % (len(data), len(data) - 1)),
            ("literals behind the data", stream + b"\xffmore",
             "not the %d its header states" % len(data)),
        ]
        for label, content, cause in cases:
            with self.subTest(label):
                result = self.pack_one("bad.tx_", content)
                stderr = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, 1, stderr)
                self.assertIn("'%s' is not a whole SZDD stream: its compressed stream "
                              % self.path("in", "bad.tx_"), stderr)
                self.assertIn(cause, stderr)
                self.assertFalse(os.path.exists(self.output))


if __name__ == "__main__":
    unittest.main()
