"""The signature that a signing tool appends to a packed file, as list and verify read it: the
certificate table that the security directory names, its kind, size and place. verify
passes a signed file only when the table begins exactly where the archive ends and ends the
file, so that a signature never hides an archive cut or grown after signing. The tables here
are made by hand, each with the one fault it shows; tests/packaging signs a real pack."""

import json
import struct
import subprocess
import unittest

import packtest

SECURITY_DIRECTORY_ENTRY = 0x40 + 24 + 96 + 4 * 8
CERTIFICATE_REVISION = 0x0200
PKCS_SIGNED_DATA = 2
X509_CERTIFICATE = 1


def certificate_table(kind=PKCS_SIGNED_DATA, payload=b"\x30\x82signed data" + bytes(19)):
    """One WIN_CERTIFICATE: its length, revision and type, then the payload, padded to 8."""
    entry = struct.pack("<IHH", 8 + len(payload), CERTIFICATE_REVISION, kind) + payload
    return entry + bytes(-len(entry) % 8)


def sign(data, table, offset=None, size=None):
    """The file with the table appended and named by the security directory."""
    signed = bytearray(data + table)
    struct.pack_into("<II", signed, SECURITY_DIRECTORY_ENTRY,
                     len(data) if offset is None else offset,
                     len(table) if size is None else size)
    return bytes(signed)


class SignatureTest(packtest.PackTestCase):
    def setUp(self):
        super().setUp()
        packtest.write_file(self.path("tree", "a.txt"), b"first member\n")
        packtest.write_file(self.path("tree", "b.txt"), b"second member\n" * 9)
        self.pack([self.path("tree")])
        with open(self.output, "rb") as f:
            self.packed = f.read()

    def write(self, data):
        path = self.path("signed.exe")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def verb(self, *arguments):
        return subprocess.run([packtest.PACK, *arguments], capture_output=True, text=True)

    def test_an_unsigned_file_reports_no_signature(self):
        verified = self.verb("verify", self.output)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertIn("; signature: none", verified.stdout)
        listing = self.verb("list", self.output)
        self.assertIn("signature: none", listing.stdout.splitlines())
        self.assertIsNone(json.loads(self.verb("list", "--json", self.output).stdout)["signature"])

    def test_a_table_right_behind_the_archive_is_reported_and_passes(self):
        table = certificate_table()
        path = self.write(sign(self.packed, table))
        place = "%d bytes at byte %d, right behind the archive, at the end of the file" % (
            len(table), len(self.packed))
        verified = self.verb("verify", path)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertIn("signature: Authenticode, " + place, verified.stdout)
        listing = self.verb("list", path)
        self.assertIn("signature: Authenticode, " + place, listing.stdout.splitlines())
        self.assertEqual(json.loads(self.verb("list", "--json", path).stdout)["signature"],
                         {"authenticode": True, "offset": len(self.packed), "size": len(table),
                          "behindArchive": True, "atEnd": True})

    def test_a_table_of_another_kind_is_named_so(self):
        path = self.write(sign(self.packed, certificate_table(kind=X509_CERTIFICATE)))
        verified = self.verb("verify", path)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertIn("signature: a certificate table of another kind", verified.stdout)
        self.assertFalse(json.loads(self.verb("list", "--json", path).stdout)["signature"]
                         ["authenticode"])

    def test_an_archive_changed_in_front_of_its_signature_fails_verify(self):
        table = certificate_table()
        end = len(self.packed)
        signed = sign(self.packed, table)
        cases = [
            # Bytes put between the archive and the table, the directory moved with it: the
            # stub reads nothing behind the archive, so only the place shows it.
            ("grown", sign(self.packed + bytes(8), table),
             "its certificate table begins 8 bytes behind the archive's end at byte %d" % end),
            # The last record's bytes cut by one, the directory following the table.
            ("cut", sign(self.packed[:-1], table, offset=end - 1),
             "the record's checksum does not match its body"),
            # The same cut with the directory as signed: the table begins one byte in.
            ("cut, directory as signed", signed[:end - 1] + signed[end:],
             "the record's checksum does not match its body"),
            # A directory that names a table inside the last record.
            ("table inside the archive", sign(self.packed, table, offset=end - 8,
                                              size=len(table) + 8),
             "its certificate table begins inside the archive, which ends at byte %d" % end),
            ("bytes behind the table", signed + b"\0" * 16,
             "its certificate table ends 16 bytes before the end of the file"),
            ("table cut at the end", signed[:-8],
             "its certificate table ends 8 bytes past the end of the file"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                path = self.write(data)
                verified = self.verb("verify", path)
                self.assertEqual(verified.returncode, 1, verified.stdout)
                self.assertEqual(verified.stdout, "")
                self.assertIn(message, verified.stderr)
                self.assertEqual(len(verified.stderr.splitlines()), 1, verified.stderr)

    def test_list_shows_a_misplaced_table_where_it_lies(self):
        path = self.write(sign(self.packed + bytes(8), certificate_table()))
        listing = self.verb("list", path)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertIn("8 bytes behind the archive's end at byte %d, at the end of the file"
                      % len(self.packed), listing.stdout)
        shown = json.loads(self.verb("list", "--json", path).stdout)["signature"]
        self.assertEqual((shown["behindArchive"], shown["atEnd"]), (False, True))


if __name__ == "__main__":
    unittest.main()
