"""Compressed members against an independent implementation of the same format: streams
made by mscompress expand byte-exact through the stub, the builder's own streams expand with
msexpand, and a stream the platform's library refuses fails the member without leaving the
intermediate file behind."""
import os
import random
import shutil
import struct
import subprocess
import time
import unittest

from archive_edit import COMPRESSED, reseal_record
from drovex_e2e import PACK, STUB, StubTestCase, temporary_folder, windows_path, write_file

# Intermediate files of concurrent runs vanish once those runs end; only a hang of one of them
# keeps its file this long, even on a small busy machine. Ours must not linger.
SETTLE_SECONDS = 60


def mark_compressed(path, index, expanded_size):
    """Turns the stored member of record index into a compressed one of the given size, its
    data left as it is, and reseals the record's checksum. The builder itself refuses a
    stream that does not expand whole, so a broken stream gets into an archive only so."""
    def change(body):
        packed, _, flags = struct.unpack_from("<III", body, 8)
        struct.pack_into("<III", body, 8, packed, expanded_size, flags | COMPRESSED)

    reseal_record(path, index, change)


def sample_inputs():
    rng = random.Random(11)
    words = [b"alpha ", b"beta ", b"gamma\r\n", b"    ", b"delta"]
    return {
        "one.txt": b"x",
        "blanks.txt": b" " * 5000,
        "words.txt": b"".join(rng.choice(words) for _ in range(30000)),
        "runs.bin": b"".join(bytes([rng.randrange(4)]) * rng.randrange(1, 40)
                             for _ in range(8000)),
        "window.bin": bytes(range(256)) * 17 + b"tail",
        "random.bin": bytes(rng.getrandbits(8) for _ in range(20000)),
    }


def intermediate_files(temp):
    if not os.path.isdir(temp):
        return set()
    return {name for name in os.listdir(temp)
            if name.startswith("KVB") and os.path.isfile(os.path.join(temp, name))}


def intermediate_files_left(temp, before):
    """The intermediate files that a run added to the temporary folder and that are still
    there once the wineserver has let go of them (or the settling time is over)."""
    deadline = time.monotonic() + SETTLE_SECONDS
    left = intermediate_files(temp) - before
    while left and time.monotonic() < deadline:
        time.sleep(0.5)
        left &= intermediate_files(temp)
    return left


class LzInteropTest(StubTestCase):
    def assert_extracts_to(self, source, inputs, option):
        """Packs the folder with the option, extracts it silently and compares every member
        with the bytes it must expand to."""
        exe = self.pack([source], option)
        target = os.path.join(self.scratch, "out")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
        for name, data in inputs.items():
            with self.subTest(member=name):
                with open(os.path.join(target, name), "rb") as f:
                    self.assertEqual(f.read(), data)

    def test_streams_of_mscompress_expand_byte_exact(self):
        originals = os.path.join(self.scratch, "originals")
        source = os.path.join(self.scratch, "source")
        os.makedirs(source)
        inputs = sample_inputs()
        # mscompress writes the flag byte of a one-byte file but not the byte itself (its own
        # msexpand gives a zero byte back), so that input proves nothing here.
        del inputs["one.txt"]
        for name, data in inputs.items():
            write_file(os.path.join(originals, name), data)
            subprocess.run(["mscompress", os.path.join(originals, name)], check=True,
                           capture_output=True)
            compressed = os.path.join(originals, name + "_")
            shutil.move(compressed, os.path.join(source, name))
        self.assert_extracts_to(source, inputs, "--precompressed")

    def test_streams_of_the_builder_expand_with_msexpand(self):
        source = os.path.join(self.scratch, "source")
        inputs = sample_inputs()
        # Longer than the encoder's parse chunk of 512 KiB, twice over.
        rng = random.Random(12)
        inputs["chunks.bin"] = b"".join(
            inputs["words.txt"][:rng.randrange(1, 5000)] + rng.randbytes(rng.randrange(1, 300))
            for _ in range(500))
        for name, data in inputs.items():
            write_file(os.path.join(source, name), data)
        self.assert_extracts_to(source, inputs, "--compress")

    def test_one_member_of_several_chunks_expands_whatever_the_thread_count(self):
        # The builder parses the 512 KiB chunks of one member on several threads; its borders
        # here fall inside text, inside a run of one letter and inside a run of zeros.
        chunk = 512 * 1024
        rng = random.Random(13)
        text = sample_inputs()["words.txt"]
        data = b"".join(text[:rng.randrange(1, 5000)] + rng.randbytes(rng.randrange(1, 300))
                        for _ in range(700))
        data = (data[:chunk - 3000] + b"a" * 7000 + data[chunk + 4000:2 * chunk - 100] +
                bytes(9000) + data[2 * chunk + 8900:3 * chunk + 1000])
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "member.bin"), data)
        archives = []
        for threads in ("1", "2", "16"):
            exe = os.path.join(self.scratch, "packed-%s.exe" % threads)
            subprocess.run([PACK, "--stub", STUB, "--output", exe, "--compress", source],
                           check=True, capture_output=True,
                           env=dict(os.environ, DROVEX_PACK_THREADS=threads))
            with open(exe, "rb") as f:
                archives.append(f.read())
        self.assertEqual(archives[1], archives[0])
        self.assertEqual(archives[2], archives[0])
        target = os.path.join(self.scratch, "out")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
        with open(os.path.join(target, "member.bin"), "rb") as f:
            self.assertEqual(f.read(), data)

    def test_a_stream_the_library_refuses_fails_and_leaves_no_intermediate_file(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"written first")
        # The format's magic with an unknown method letter.
        bad = b"SZDD\x88\xf0\x27\x33" + b"B\x00" + (100).to_bytes(4, "little") + b"\xff" * 40
        write_file(os.path.join(source, "b.dat"), bad)
        exe = self.pack([source])
        mark_compressed(exe, 1, 100)
        temp = temporary_folder(self.scratch)
        before = intermediate_files(temp)
        target = os.path.join(self.scratch, "out")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 3)
        self.assertTrue(os.path.exists(os.path.join(target, "a.txt")))
        self.assertEqual(intermediate_files_left(temp, before), set())


if __name__ == "__main__":
    unittest.main()
