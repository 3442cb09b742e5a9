"""An interactive run of a branded archive: the password prompt shows the product's icon from
the rebuilt icon group, and the main dialog, folder browser, progress and final message work
as on the plain stub. --title and --notice give the main dialog's caption and notice and the
final message's caption, in ASCII and in Japanese, while the other dialogs keep theirs; the
main and progress dialogs carry the file's icon, the stub's own or the branded one."""
import os
import shutil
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
PROGRESS = "Now Expanding..."
REPLACE = "Confirm File Replace"
NOTICE = "Copyright (C) 2026 drovex"
JAPANESE = "ja_JP.UTF-8"
STUB_ICON = os.path.join(gui_driver.BUILD, "drovex.ico")
YES = 6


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


class CaptionsAndIconsTest(gui_driver.GuiTestCase):
    def run_to_the_end(self, exe, icon, title, message, env_extra=None):
        """An interactive run that replaces a file, so that a question holds the progress
        dialog open while its icon is read: the results of the run."""
        target = self.folder("target")
        self.write("target/readme.txt", b"old")
        return self.drive(exe, [
            "wait:" + PROMPT, "type:1049:" + PASSWORD, "press:1",
            "wait:" + title, "caption", "text:-1", "windowicon:small", "windowicon:big",
            "iconfile:16:" + self.windows(icon), "iconfile:32:" + self.windows(icon),
            "press:1", "waitchild:" + BROWSER_TITLE, "press:1",
            "wait:" + REPLACE, "ownericon:small", "ownericon:big", "windows", "press:%d" % YES,
            "wait:" + message, "caption", "text:-1", "press:1",
        ], cwd=target, env_extra=env_extra).check()

    def test_captions_notice_and_icons(self):
        branded_icon = self.write("product.ico",
                                  icon_files.icon_file(icon_files.sample_icon()))
        stub_icon = self.path("stub.ico")
        shutil.copyfile(STUB_ICON, stub_icon)
        self.write("source/readme.txt", b"Read me first.\r\n")
        cases = [
            # (case, options, locale, icon, main caption, notice, message caption)
            ("plain", [], None, stub_icon, MAIN, NOTICE, MESSAGE),
            ("ascii", ["--icon", branded_icon, "--title", "Acme Setup", "--notice",
                       "(c) 2026 Acme Tools"], None, branded_icon, "Acme Setup",
             "(c) 2026 Acme Tools", "Acme Setup"),
            ("japanese", ["--codepage", "932", "--title", "\u88fd\u54c1\u306e\u30bb\u30c3\u30c8"
                          "\u30a2\u30c3\u30d7", "--notice", "2026 \u682a\u5f0f\u4f1a\u793e"],
             JAPANESE, stub_icon, "\u88fd\u54c1\u306e\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7",
             "2026 \u682a\u5f0f\u4f1a\u793e",
             "\u88fd\u54c1\u306e\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7"),
        ]
        for case, options, locale, icon, title, notice, message in cases:
            with self.subTest(case=case):
                exe = self.pack([self.path("source")], "--password", PASSWORD, *options,
                                name=case + ".exe")
                run = self.run_to_the_end(exe, icon, title, message,
                                          env_extra={"LC_ALL": locale} if locale else None)
                self.assertEqual(run.values("caption"), [title, message])
                self.assertEqual(run.values("text:-1"), [notice, "Expansion successful."])
                small, big = run.value("iconfile:16:" + self.windows(icon)), run.value(
                    "iconfile:32:" + self.windows(icon))
                self.assertRegex(small, r"^16x16 ")
                self.assertRegex(big, r"^32x32 ")
                self.assertEqual(run.value("windowicon:small"), small)
                self.assertEqual(run.value("windowicon:big"), big)
                self.assertEqual(run.value("ownericon:small"), small)
                self.assertEqual(run.value("ownericon:big"), big)
                # The progress dialog behind the question keeps its caption.
                self.assertIn(PROGRESS, run.value("windows").split(" | "))
                self.assertEqual(run.exit_code, 0)
                shutil.rmtree(self.path("target"))


if __name__ == "__main__":
    unittest.main()
