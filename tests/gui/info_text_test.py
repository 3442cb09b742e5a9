"""The information text as the main dialog's text area shows it, packed as the README packs
it (--compress among the options): a readme of several KiB written in UTF-8 with LF line
ends reaches the control converted into the archive's code page, with CR LF line ends, in
code page 1252 and, under a Japanese locale, in code page 932."""
import unittest

import gui_driver
from gui_driver import setUpModule, tearDownModule  # noqa: F401

MAIN = "Oxbelt2 03-00"
TEXT_AREA = "text:1026"
JAPANESE = "ja_JP.UTF-8"
NOT_JAPANESE = "C.UTF-8"
# Far above the 4 KiB window of the LZ format, so that --compress would shrink the text.
README_LINES = 120


def western_readme():
    lines = ["Caf\u00e9 r\u00e9sum\u00e9 \u00a9 2026 \u2013 line %03d of the readme, "
             "\u00bd done \u00e4\u00f6\u00fc\u00df" % number for number in range(README_LINES)]
    return "\n".join(lines) + "\n"


def japanese_readme():
    lines = ["\u3053\u308c\u306f\u8aac\u660e\u6587\u306e %03d \u884c\u76ee\u3067\u3059\u3002"
             "\u8868\u793a\u3068\u6a5f\u80fd\uff08\u5168\u89d2\uff09" % number
             for number in range(README_LINES)]
    return "\n".join(lines) + "\n"


class InformationTextTest(gui_driver.GuiTestCase):
    def pack_readme_example(self, *options):
        """The README's packing example: product and version lines, the readme as the
        information text, an installer with parameters, --compress, a folder input."""
        self.write("my-folder/setup/install.exe", b"MZ not run here")
        self.write("my-folder/payload.bin", b"payload " * 4096)
        return self.pack([self.path("my-folder")], "--product", "My product",
                         "--version-line", "Version 2.1", "--installer", "setup\\install.exe",
                         "--parameters", "/quiet", "--compress", *options)

    def shown_text(self, exe, locale):
        run = self.drive(exe, ["wait:" + MAIN, TEXT_AREA, "press:2"],
                         env_extra={"LC_ALL": locale}).check()
        return run.value(TEXT_AREA)

    def assert_shown_with_crlf(self, shown, written):
        self.assertGreater(len(written.encode("utf-8")), 4096)
        self.assertEqual(shown, written.replace("\n", "\r\n"))
        self.assertEqual(shown.count("\r\n"), README_LINES)
        self.assertNotIn("\n", shown.replace("\r\n", ""))

    def test_readme_in_code_page_1252(self):
        readme = western_readme()
        self.write("my-folder/readme.txt", readme.encode("utf-8"))
        exe = self.pack_readme_example("--info", "readme.txt")
        self.assert_shown_with_crlf(self.shown_text(exe, NOT_JAPANESE), readme)

    def test_japanese_readme_in_code_page_932(self):
        # The Japanese locale picks the Japanese slot; its text was written in UTF-8.
        readme = japanese_readme()
        self.write("my-folder/readme.txt", b"Read me first.\n")
        self.write("my-folder/readme-ja.txt", readme.encode("utf-8"))
        exe = self.pack_readme_example("--codepage", "932", "--info", "readme.txt",
                                       "--info-ja", "readme-ja.txt")
        self.assert_shown_with_crlf(self.shown_text(exe, JAPANESE), readme)


if __name__ == "__main__":
    unittest.main()
