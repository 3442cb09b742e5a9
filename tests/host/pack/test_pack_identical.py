"""Packs that must not change while the builder's sources are rearranged: the inputs of the
reproducible packs (times clamped and zoned, members compressed on many threads, a branded
stub, a password and texts in code page 932), each packed and compared with the SHA-256 of
the file that the builder wrote before its rearrangement. Every input is made here from its
definition, with its times, modes and the stub fixed, so the bytes depend on the builder only.
A deliberate change of the format or of the encoder changes these sums; they are then taken
again from a build whose output has been checked by the other suites."""
import calendar
import hashlib
import os
import random
import sys
import unittest

import packtest
from test_pack_compress import multi_chunk_input

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import icon_files  # noqa: E402
from stub_images import make_stub  # noqa: E402

# 2001-02-03 04:05:06 UTC, a moment 30 days later, and the clamp one day after the first.
EARLY = calendar.timegm((2001, 2, 3, 4, 5, 6))
LATE = EARLY + 30 * 86400
EPOCH = EARLY + 86400
FILE_MODE = 0o644
FOLDER_MODE = 0o755

# The SHA-256 of each case's output as packed by the builder before the rearrangement.
EXPECTED = {
    "zoned-times":
        "36501bc6d530647b4842fb393deef4a1039960fc2795e1763c2a194eae5bbba4",
    "parallel-compressed":
        "3a8a85b129085a570c243ce62547175b2dfb40bb44b23af5124974b02d44d6d0",
    "branded":
        "73a02db0af900636aec0c73e9077ae6b85280a8310d8d02ce5d110a9205c6c43",
    "password-and-texts":
        "5162c3abc047244b97be034e0560cc5d5b047c911fcfae0d59c6e2eeea549931",
}


class IdenticalPackTest(packtest.PackTestCase):
    def file(self, *parts, data=b"", seconds=EARLY, mode=FILE_MODE):
        return packtest.write_file(self.path(*parts), data, mtime_ns=seconds * 10**9,
                                   mode=mode)

    def folder(self, *parts, seconds=EARLY):
        return packtest.make_dir(self.path(*parts), mtime_ns=seconds * 10**9, mode=FOLDER_MODE)

    def zoned_tree(self):
        self.file("zoned", "early.txt", data=b"e")
        self.file("zoned", "late.txt", data=b"l", seconds=LATE)
        self.file("zoned", "read-only.txt", data=b"r" * 300, mode=0o444)
        self.folder("zoned", "folder", seconds=LATE)
        return self.folder("zoned")

    def compressible_tree(self):
        rng = random.Random(23)
        for i in range(40):
            size = rng.choice([0, 1, 100, 5000, 70_000])
            data = rng.randbytes(size // 2) + b"repeat " * (size // 14)
            self.file("many", "folder%d" % (i % 4), "m%02d" % i, data=data)
        self.file("many", "large", data=multi_chunk_input())
        for i in range(4):
            self.folder("many", "folder%d" % i)
        return self.folder("many")

    def branded_stub(self):
        return packtest.write_file(self.path("branded-stub.exe"),
                                   make_stub([".text", ".rdata", ".rsrc", ".reloc"]))

    def icon(self):
        # Bitmap images only: a PNG's bytes would depend on the zlib that made them.
        images = [(16, icon_files.bitmap_image(16)), (32, icon_files.bitmap_image(32, seed=5))]
        return packtest.write_file(self.path("product.ico"), icon_files.icon_file(images))

    def text_tree(self):
        self.file("texts", "\u8868", "\u80fd.txt", data="\u8aac\u660e\r\n".encode("utf-8"))
        self.file("texts", "setup.exe", data=bytes(range(256)) * 8)
        self.folder("texts", "\u8868")
        return self.folder("texts")

    def cases(self):
        return {
            "zoned-times": (self.zoned_tree(), None,
                            ["--timezone", "Europe/Berlin", "--compress", "--product", "P"],
                            {"TZ": "America/New_York"}),
            "parallel-compressed": (self.compressible_tree(), None,
                                    ["--timezone", "UTC", "--compress"],
                                    {"DROVEX_PACK_THREADS": "16"}),
            "branded": (self.zoned_tree(), self.branded_stub(),
                        ["--timezone", "UTC", "--icon", self.icon(), "--file-version",
                         "1.2.3.4", "--product-version", "5.6.7.8", "--execution-level",
                         "highestAvailable", "--version-string", "CompanyName=Acme Tools",
                         "--version-string", "ProductName=Acme \u00a9 Organiser"],
                        {}),
            "password-and-texts": (self.text_tree(), None,
                                   ["--timezone", "Asia/Tokyo", "--codepage", "932",
                                    "--password", "Secret", "--product", "\u88fd\u54c1",
                                    "--version-line", "\u7b2c\uff12\u7248", "--parameters",
                                    "/t=x", "--info", "\u8868\\\u80fd.txt", "--installer",
                                    "setup.exe"],
                                   {}),
        }

    def test_packs_are_the_bytes_packed_before(self):
        for name, (tree, stub, options, env) in self.cases().items():
            with self.subTest(case=name):
                output = self.path("out", name + ".exe")
                command = [packtest.PACK, "--stub", stub or self.stub, "--output", output]
                result = packtest.run(command + options + [tree],
                                      dict(env, SOURCE_DATE_EPOCH=str(EPOCH)))
                self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                with open(output, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                self.assertEqual(digest, EXPECTED[name])


if __name__ == "__main__":
    unittest.main()
