"""Names in the archive's code page, as the real stub writes them on a Windows of that code
page: a tree packed with --codepage 1252 extracted under the default locale, and with 932 under
LC_ALL=ja_JP.UTF-8 (Wine's Japanese code page), the names read back through the wide calls."""
import os
import subprocess
import unittest

from drovex_e2e import (FILE_PROBE, PACK, RUN_LIMIT_SECONDS, STUB, WINE_RUN, StubTestCase,
                        windows_path, write_file)

LOCALE_VARIABLES = ["LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"]
# The machine's default locale, under which Wine runs in code page 1252. (Under the bare C
# locale Wine cannot write any name outside ASCII to the disk.)
DEFAULT_LOCALE = {"LC_ALL": "C.UTF-8"}
JAPANESE_LOCALE = {"LC_ALL": "ja_JP.UTF-8"}

# The tree of the task: é, 日本語 and ā, and each code page holds only some of them.
E_ACUTE = "caf\u00e9.txt"
JAPANESE = "\u65e5\u672c\u8a9e.txt"
A_MACRON = "\u0101.txt"


# Only the locale that each run names counts.
for variable in LOCALE_VARIABLES:
    os.environ.pop(variable, None)


def locale_env(extra):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(extra)
    return env


def list_names(folder, locale):
    """Every name below the folder, as Windows reports it through FindFirstFileW."""
    done = subprocess.run([WINE_RUN, FILE_PROBE, "--list", windows_path(folder)],
                          env=locale_env(locale), capture_output=True, timeout=RUN_LIMIT_SECONDS,
                          check=True)
    names = []
    for line in done.stdout.decode("utf-8").splitlines():
        kind, _, name = line.partition(" ")
        if kind != "entry":
            raise AssertionError("the probe could not list " + folder + ": " + line)
        names.append(name)
    return sorted(names)


class CodePageTest(StubTestCase):
    def make_tree(self, name, files):
        tree = os.path.join(self.scratch, name)
        for relative in files:
            write_file(os.path.join(tree, relative), relative.encode("utf-8"))
        return tree

    def pack_with(self, tree, code_page, output):
        return subprocess.run([PACK, "--stub", STUB, "--output", output, "--codepage",
                               code_page, tree], capture_output=True)

    def test_whole_tree_is_refused_by_both_code_pages(self):
        tree = self.make_tree("all", [E_ACUTE, JAPANESE, A_MACRON])
        cases = [("1252", "'\u0101', which code page 1252"),
                 ("932", "'\u00e9', which code page 932")]
        for code_page, message in cases:
            with self.subTest(code_page=code_page):
                output = os.path.join(self.scratch, "all-%s.exe" % code_page)
                done = self.pack_with(tree, code_page, output)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr.decode("utf-8"))
                self.assertFalse(os.path.exists(output))
        # Without ā, 1252 still cannot hold the Japanese name.
        os.remove(os.path.join(tree, A_MACRON))
        done = self.pack_with(tree, "1252", os.path.join(self.scratch, "two.exe"))
        self.assertIn("'\u65e5', which code page 1252", done.stderr.decode("utf-8"))

    def test_names_extract_as_packed(self):
        cases = [
            ("1252", DEFAULT_LOCALE, [E_ACUTE, "\u00c4rger/\u00fcber \u00bd.txt", "plain.txt"]),
            ("932", JAPANESE_LOCALE,
             [JAPANESE, "\u8868/\u80fd.txt", "\u8868\u793a.txt", "\uff76\uff85.txt",
              "plain.txt"]),
        ]
        for code_page, locale, files in cases:
            with self.subTest(code_page=code_page):
                tree = self.make_tree("tree-" + code_page, files)
                exe = os.path.join(self.scratch, "names-%s.exe" % code_page)
                done = self.pack_with(tree, code_page, exe)
                self.assertEqual(done.returncode, 0, done.stderr)
                target = os.path.join(self.scratch, "target-" + code_page)
                code = self.run_stub(exe, "-D" + windows_path(target),
                                     env_extra=locale)
                self.assertEqual(code, 0)
                expected = set()
                for relative in files:
                    parts = relative.split("/")
                    for end in range(1, len(parts) + 1):
                        expected.add("\\".join(parts[:end]))
                self.assertEqual(list_names(target, locale), sorted(expected))
                for relative in files:
                    with open(os.path.join(target, relative), "rb") as f:
                        self.assertEqual(f.read(), relative.encode("utf-8"))


if __name__ == "__main__":
    unittest.main()
