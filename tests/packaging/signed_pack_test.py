"""The signing step of a distributor's pipeline: a packed file signed by osslsigncode with a
test certificate made by openssl. osslsigncode verifies it, drovex-pack verify and list
report the Authenticode table right behind the archive and pass, the stub extracts the
signed file; with the archive cut by one byte in front of the signature verify fails and the
stub refuses it too, and with bytes put in front of the signature (the security directory
moved with it, as a tool that re-signs would leave it) only verify can tell."""

import os
import struct
import unittest

import packaging_support as support



def security_directory_entry(data):
    """Where the security directory's entry lies: behind the PE signature and the file
    header (24 bytes) the optional header, whose data directories begin 96 bytes in; the
    fifth one."""
    return struct.unpack_from("<I", data, 0x3C)[0] + 24 + 96 + 4 * 8


class SignedPackTest(support.PackagingTestCase):
    def setUp(self):
        super().setUp()
        self.tree = os.path.join(self.scratch, "tree")
        support.drovex_e2e.write_file(os.path.join(self.tree, "app", "program.exe"),
                                      b"MZ program\n" * 50)
        support.drovex_e2e.write_file(os.path.join(self.tree, "readme.txt"), b"Read me.\n")
        self.key = os.path.join(self.scratch, "test.key")
        self.certificate = os.path.join(self.scratch, "test.crt")
        support.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                     "-subj", "/CN=drovex test signer", "-keyout", self.key,
                     "-out", self.certificate])

    def write(self, name, data):
        path = os.path.join(self.scratch, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_a_signed_pack_passes_and_a_cut_one_fails(self):
        packed = self.pack([self.tree], "--product", "Signed product", "--compress")
        signed = os.path.join(self.scratch, "signed.exe")
        support.run(["osslsigncode", "sign", "-certs", self.certificate, "-key", self.key,
                     "-n", "Signed product", "-h", "sha256", "-in", packed, "-out", signed])
        support.run(["osslsigncode", "verify", "-CAfile", self.certificate, "-in", signed])
        with open(packed, "rb") as f:
            unsigned = f.read()
        with open(signed, "rb") as f:
            data = f.read()
        entry = security_directory_entry(data)
        offset, size = struct.unpack_from("<II", data, entry)
        self.assertEqual((offset, offset + size), (len(unsigned), len(data)))

        place = "Authenticode, %d bytes at byte %d, right behind the archive, " \
                "at the end of the file" % (size, offset)
        verified = support.run([support.PACK, "verify", signed])
        self.assertIn("whole, 3 members; signature: " + place, verified.stdout)
        listing = support.run([support.PACK, "list", signed])
        self.assertIn("signature: " + place, listing.stdout.splitlines())
        extracted = self.extract(signed)
        self.assertEqual(extracted[os.path.join("app", "program.exe")], b"MZ program\n" * 50)

        cut = self.write("cut.exe", data[:offset - 1] + data[offset:])
        refused = support.run([support.PACK, "verify", cut], check=False)
        self.assertEqual(refused.returncode, 1, refused.stdout)
        self.assertIn("cut.exe", refused.stderr)
        # The stub reports a broken archive (exit code 1).
        self.assertEqual(self.run_stub(cut, "-D" + support.drovex_e2e.windows_path(
            os.path.join(self.scratch, "from-cut"))), 1)

        grown = bytearray(data[:offset] + bytes(8) + data[offset:])
        struct.pack_into("<I", grown, entry, offset + 8)
        grown = self.write("grown.exe", bytes(grown))
        refused = support.run([support.PACK, "verify", grown], check=False)
        self.assertEqual(refused.returncode, 1, refused.stdout)
        self.assertIn("certificate table begins 8 bytes behind the archive's end", refused.stderr)


if __name__ == "__main__":
    unittest.main()
