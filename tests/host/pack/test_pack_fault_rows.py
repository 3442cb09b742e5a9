"""The reading verbs' checks at their bounds: an archive whose header names the member count
itself as the installer fails verify, one that names the last member passes. The header is
changed and resealed here, past the builder's own check."""
import os
import struct
import subprocess
import unittest

import packtest
from packtest import FAKE_STUB, sum64

INSTALLER_INDEX_IN_BODY = 52


def with_installer_index(data, index):
    """The packed file with the header's installer index replaced and its checksum resealed."""
    offset = len(FAKE_STUB)
    (body_length,) = struct.unpack_from("<I", data, offset + 4)
    changed = bytearray(data)
    struct.pack_into("<i", changed, offset + 16 + INSTALLER_INDEX_IN_BODY, index)
    body = bytes(changed[offset + 16:offset + 16 + body_length])
    struct.pack_into("<Q", changed, offset + 8, sum64(body))
    return bytes(changed)


class InstallerIndexTest(packtest.PackTestCase):
    def test_verify_refuses_an_index_equal_to_the_member_count(self):
        source = self.path("source")
        packtest.write_file(os.path.join(source, "readme.txt"), b"read me")
        packtest.write_file(os.path.join(source, "setup.exe"), b"installer")
        archive = self.pack([source], "--installer", "setup.exe")
        count = archive.header.entry_count
        with open(self.output, "rb") as f:
            data = f.read()
        for index, refused in [(count - 1, False), (count, True)]:
            with self.subTest(index=index):
                path = packtest.write_file(self.path("changed-%d.exe" % index),
                                           with_installer_index(data, index))
                result = subprocess.run([packtest.PACK, "verify", path], capture_output=True,
                                        text=True)
                if refused:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("installer index %d names no member" % index, result.stderr)
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
