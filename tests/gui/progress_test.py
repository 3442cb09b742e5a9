"""The progress dialog of an interactive run: its lines while a long member is written, and a
cancel request, which takes effect before the next member and never after the last one.

The long member is 512 MiB of zeros stored compressed: written out it takes seconds, where a
stored member of that size is copied in a fraction of one, and it keeps the archive small."""
import os
import shutil
import subprocess
import tempfile
import unittest

import gui_driver
from gui_driver import expect, setUpModule, tearDownModule  # noqa: F401

MAIN = "Oxbelt2 03-00"
BROWSER_TITLE = "Target directory"
PROGRESS = "Now Expanding..."
MESSAGE = "Oxbelt 2"
BIG_SIZE = 512 * 1024 * 1024
CHUNK = 4 * 1024 * 1024


def make_archive(folder, names, big_name):
    """Packs the small members and one long member under big_name, all compressed."""
    source = os.path.join(folder, "source-" + big_name)
    os.makedirs(source)
    for name in names:
        with open(os.path.join(source, name), "wb") as f:
            f.write(("small member %s\r\n" % name).encode())
    with open(os.path.join(source, big_name), "wb") as f:
        f.truncate(BIG_SIZE)
    output = os.path.join(folder, big_name + ".exe")
    subprocess.run([gui_driver.PACK, "--stub", gui_driver.STUB, "--output", output, "--compress",
                    source], check=True, capture_output=True)
    shutil.rmtree(source)
    return output


def is_whole_big_member(path):
    if os.path.getsize(path) != BIG_SIZE:
        return False
    zeros = bytes(CHUNK)
    with open(path, "rb") as f:
        while True:
            chunk = f.read(CHUNK)
            if not chunk:
                return True
            if chunk != zeros[:len(chunk)]:
                return False


class ProgressDialogTest(gui_driver.GuiTestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(gui_driver.SCRATCH_ROOT, exist_ok=True)
        cls.archives = tempfile.mkdtemp(prefix="progress-archives-", dir=gui_driver.SCRATCH_ROOT)
        cls.big_first = make_archive(cls.archives, ["b.txt", "c.txt"], "a-big.bin")
        cls.big_last = make_archive(cls.archives, ["a.txt", "b.txt"], "z-big.bin")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.archives, ignore_errors=True)

    def start_steps(self):
        return ["wait:" + MAIN, "press:1", "waitchild:" + BROWSER_TITLE, "press:1",
                "wait:" + PROGRESS]

    def test_cancel_during_a_long_member_ends_after_it(self):
        for way in ["press:2", "key:escape", "close"]:
            with self.subTest(way=way):
                target = self.folder("target-" + way.replace(":", "-"))
                run = self.drive(self.big_first, self.start_steps() + [
                    "text:1032", expect("text:1031", "a-big.bin"), "text:1033", "focus", "rect",
                    "screen",
                    way, expect("text:2", "Cancel..."), expect("state:2", "enabled=0 visible=1"),
                    "text:1031",
                ], cwd=target).check()
                self.assertEqual(run.value("text:1032"), self.windows(target) + "\\")
                self.assertEqual(run.value("text:1033"), "    3/3 files to extract.")
                self.assertEqual(run.value("focus"), "2")
                self.assertCentred(run.value("rect"), run.value("screen"))
                # The cancel request came while the long member was being written...
                self.assertEqual(run.value("text:1031"), "a-big.bin")
                # ...which was finished, and nothing after it was started. No message.
                self.assertEqual(run.exit_code, -1)
                self.assertEqual(sorted(os.listdir(target)), ["a-big.bin"])
                self.assertTrue(is_whole_big_member(os.path.join(target, "a-big.bin")))
                shutil.rmtree(target)

    def test_cancel_during_the_last_member_changes_nothing(self):
        target = self.folder("target")
        run = self.drive(self.big_last, self.start_steps() + [
            expect("text:1031", "z-big.bin"), "text:1033", "press:2",
            expect("text:2", "Cancel..."),
            "wait:" + MESSAGE, "text:-1", "press:1",
        ], cwd=target).check()
        self.assertEqual(run.value("text:1033"), "    1/3 files to extract.")
        self.assertEqual(run.value("text:-1"), "Expansion successful.")
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(sorted(os.listdir(target)), ["a.txt", "b.txt", "z-big.bin"])
        self.assertTrue(is_whole_big_member(os.path.join(target, "z-big.bin")))


if __name__ == "__main__":
    unittest.main()
