"""The helps of drovex-pack: -h is --help; the global help lists the verbs and the packing
options; each reading verb's help shows its usage and describes the options it takes, and
only those; every help lists the exit statuses."""

import re
import unittest

import packtest

# The options each verb's help must describe, and some it must not show.
VERB_OPTIONS = {
    "list": (["--json", "--codepage", "--timezone", "--help"],
             ["--directory", "--password", "--stub", "--quiet"]),
    "verify": (["--codepage", "--quiet", "--verbose", "--help"],
               ["--json", "--directory", "--timezone", "--password", "--stub"]),
    "extract": (["--directory", "--codepage", "--timezone", "--password", "--password-file",
                 "--verbose", "--help"],
                ["--json", "--stub", "--files-from", "--quiet"]),
}
OPTION_LINE = re.compile(r"^  (?:-\w, )?(--[a-z-]+)(?: \S+)?\s+(\S.*)$")


def help_of(*arguments):
    result = packtest.run([packtest.PACK, *arguments])
    if result.returncode != 0 or result.stderr:
        raise AssertionError(result.stderr)
    return result.stdout.decode()


def described(text):
    """The options that have a line of their own with a description."""
    return {m.group(1): m.group(2) for m in map(OPTION_LINE.match, text.splitlines()) if m}


class HelpTest(unittest.TestCase):
    def test_h_is_help(self):
        for verb in [[], ["create"], ["list"], ["verify"], ["extract"]]:
            with self.subTest(verb=verb):
                self.assertEqual(help_of(*verb, "-h"), help_of(*verb, "--help"))

    def test_the_global_help_lists_the_verbs_and_the_packing_options(self):
        text = help_of("--help")
        self.assertEqual(text, help_of("create", "--help"))
        for verb in ["create", "list", "verify", "extract"]:
            self.assertRegex(text, r"(?m)^  %s\s+\S" % verb)
        options = described(text)
        for option in ["--stub", "--output", "--files-from", "--null", "--exclude-vcs",
                       "--password-file", "--progress", "--help", "--version"]:
            self.assertIn(option, options)
        self.assertNotIn("--json", options)
        self.assertIn("drovex-pack VERB --help", text)
        self.assertIn("Exit status: 0 success, 1 ", text)

    def test_each_reading_verb_describes_its_own_options(self):
        for verb, (shown, absent) in VERB_OPTIONS.items():
            with self.subTest(verb=verb):
                text = help_of(verb, "--help")
                self.assertTrue(text.startswith("usage: drovex-pack %s " % verb), text)
                options = described(text)
                for option in shown:
                    self.assertIn(option, options)
                    self.assertGreater(len(options[option]), 10, option)
                for option in absent:
                    self.assertNotIn(option, options)
                self.assertIn("Exit status: 0 success, 1 ", text)
        self.assertIn("JSON", described(help_of("list", "--help"))["--json"])
        self.assertIn("folder", described(help_of("extract", "--help"))["--directory"])


if __name__ == "__main__":
    unittest.main()
