"""An interactive run whose compressed member holds a stream the platform's LZ library would
expand wrongly: the run ends with the final message giving the LZ code, its text and the
member's full name, exit 3, and no file under the member's name."""
import os
import sys
import unittest

import gui_driver
from gui_driver import setUpModule, tearDownModule  # noqa: F401

sys.path.insert(0, os.path.join(gui_driver.ROOT, "tests", "e2e"))
import lz_streams  # noqa: E402

MAIN = "Oxbelt2 03-00"
BROWSER_TITLE = "Target directory"
MESSAGE = "Oxbelt 2"
DAMAGED_SIZE = lz_streams.EXPANSION_BUFFER + 1


class LzFailureTest(gui_driver.GuiTestCase):
    def test_the_final_message_names_the_code_and_the_member(self):
        data = lz_streams.words(DAMAGED_SIZE)
        stream = lz_streams.builder_stream(self.pack, self.path("encode"), data)
        cases = lz_streams.damaged_cases(stream, data)
        steps = ["wait:" + MAIN, "press:1", "waitchild:" + BROWSER_TITLE, "press:1",
                 "wait:" + MESSAGE, "text:-1", "icon", "press:1"]
        for number, (label, stored, packed, expanded, code, text, _) in enumerate(cases):
            with self.subTest(label):
                exe, _ = lz_streams.damaged_archive(
                    lambda inputs: self.pack(inputs, name="case-%d.exe" % number),
                    self.path("case-%d" % number), stored, packed, expanded)
                target = self.folder("target-%d" % number)
                run = self.drive(exe, steps, cwd=target).check()
                self.assertEqual(run.value("text:-1"), "Expansion unsuccessful.(%d)\n%s%s" % (
                    code, text, self.windows(target) + "\\" + lz_streams.MEMBER))
                self.assertEqual(run.value("icon"), "1")
                self.assertEqual(run.exit_code, 3)
                self.assertEqual(os.listdir(target), [lz_streams.FIRST])


if __name__ == "__main__":
    unittest.main()
