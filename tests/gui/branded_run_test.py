"""An interactive run of a branded archive: the password prompt shows the product's icon from
the rebuilt icon group, and the main dialog, folder browser, progress and final message work
as on the plain stub."""
import os
import sys
import unittest

import gui_driver
from gui_driver import setUpModule, tearDownModule  # noqa: F401

sys.path.insert(0, os.path.join(gui_driver.ROOT, "tests", "e2e"))
import icon_files  # noqa: E402

PASSWORD = "Branded-1"
PROMPT = "Input password"
MAIN = "Oxbelt2 03-00"
MESSAGE = "Oxbelt 2"
BROWSER_TITLE = "Target directory"


class BrandedRunTest(gui_driver.GuiTestCase):
    def test_interactive_run_with_the_password_prompt(self):
        icon = self.write("product.ico", icon_files.icon_file(icon_files.sample_icon()))
        self.write("source/readme.txt", b"Read me first.\r\n")
        self.write("source/data/table.bin", bytes(range(256)) * 40)
        exe = self.pack([self.path("source")], "--info", "readme.txt", "--product", "Acme",
                        "--password", PASSWORD, "--icon", icon, "--file-version", "1.2.3.4",
                        "--version-string", "CompanyName=Acme Tools",
                        "--execution-level", "asInvoker")
        target = self.folder("target")
        run = self.drive(exe, [
            "wait:" + PROMPT, "icon", "type:1049:" + PASSWORD, "press:1",
            "wait:" + MAIN, "text:1021", "text:1026", "press:1",
            "waitchild:" + BROWSER_TITLE, "press:1",
            "wait:" + MESSAGE, "text:-1", "press:1",
        ], cwd=target).check()
        self.assertEqual(run.value("icon"), "1")
        self.assertEqual(run.value("text:1021"), "Acme")
        self.assertEqual(run.value("text:1026"), "Read me first.\r\n")
        self.assertEqual(run.value("text:-1"), "Expansion successful.")
        self.assertEqual(run.exit_code, 0)
        self.assertTreeEqual(self.path("source"), target)


if __name__ == "__main__":
    unittest.main()
