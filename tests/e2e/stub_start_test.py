"""The stub alone and the stub with an archive behind it, started under Wine."""
import os
import unittest

from drovex_e2e import STUB, StubTestCase, windows_path, write_file


class StubStartTest(StubTestCase):
    def test_stub_alone_is_a_broken_archive(self):
        self.assertEqual(self.run_stub(STUB), 1)

    def test_packed_archive_loads(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"alpha")
        write_file(os.path.join(source, "sub", "b.txt"), b"beta" * 1000)
        exe = self.pack([source], "--product", "Product", "--version-line", "1.0")
        target = os.path.join(self.scratch, "out")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
        self.assertEqual(open(os.path.join(target, "sub", "b.txt"), "rb").read(), b"beta" * 1000)

    def test_interactive_run_without_a_display_ends_as_cancelled(self):
        # Without a display no dialog can open; the run must end, not loop.
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"alpha")
        self.assertEqual(self.run_stub(self.pack([source])), -1)

    def test_archive_cut_short_is_broken(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"alpha" * 100)
        exe = self.pack([source])
        with open(exe, "r+b") as f:
            f.truncate(os.path.getsize(exe) - 20)
        self.assertEqual(self.run_stub(exe), 1)


if __name__ == "__main__":
    unittest.main()
