"""The installer exit code mark and the caption options on stubs made here: the mark is one
RT_RCDATA resource that list --json and verify -v report, a pack without it shows none, and
the options' refusals leave no output. The captions themselves need the real stub's main
dialog and are tested end to end (tests/e2e/branding_test.py)."""
import json
import os
import subprocess
import sys
import unittest

import packtest
from test_pack_signature import certificate_table, sign

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import pe_layout  # noqa: E402
from stub_images import make_stub  # noqa: E402

RT_RCDATA = 10
MARK_ID = 1


class MarkTest(packtest.PackTestCase):
    def setUp(self):
        super().setUp()
        self.stub = packtest.write_file(self.path("stub.exe"),
                                        make_stub([".text", ".rsrc", ".reloc"]))
        self.tree = self.path("in")
        packtest.write_file(self.path("in", "setup.exe"), b"installer")
        packtest.write_file(self.path("in", "a.txt"), b"member\n")

    def pack_with(self, *options, name="packed.exe"):
        output = self.path(name)
        done = subprocess.run([packtest.PACK, "--stub", self.stub, "--output", output,
                               "--installer", "setup.exe", *options, self.tree],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return output

    def verb(self, *arguments):
        done = subprocess.run([packtest.PACK, *arguments], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_the_mark_is_one_data_resource_that_list_and_verify_report(self):
        marked = self.pack_with("--installer-exit-code", name="marked.exe")
        plain = self.pack_with(name="plain.exe")
        facts = pe_layout.pe_facts(marked)[0]
        data = [(r["name"], r["language"], r["bytes"]) for r in facts["resources"]
                if r["type"] == RT_RCDATA]
        self.assertEqual(data, [(MARK_ID, 1033, "01000000")])
        with open(plain, "rb") as f, open(self.stub, "rb") as s:
            self.assertTrue(f.read().startswith(s.read()), "a pack without the mark rebuilt")
        for path, expected in [(marked, True), (plain, False)]:
            with self.subTest(path=os.path.basename(path)):
                listing = json.loads(self.verb("list", "--json", path))
                self.assertIs(listing["installerExitCode"], expected)
                # The stubs made here have no main dialog to show.
                self.assertIsNone(listing["title"])
                self.assertIsNone(listing["notice"])
                lines = self.verb("verify", "-v", path).splitlines()
                self.assertEqual(lines[:2], ["a.txt", "setup.exe"])
                self.assertIn("the installer's exit code" if expected else "0 once the installer",
                              lines[2])
                self.assertTrue(lines[3].startswith(path + ": whole, 2 members"), lines[3])

    def test_a_signature_behind_the_archive_keeps_the_mark_readable(self):
        marked = self.pack_with("--installer-exit-code", name="marked.exe")
        with open(marked, "rb") as f:
            signed = packtest.write_file(self.path("signed.exe"),
                                         sign(f.read(), certificate_table()))
        listing = json.loads(self.verb("list", "--json", signed))
        self.assertTrue(listing["signature"]["authenticode"])
        self.assertIs(listing["installerExitCode"], True)

    def test_refusals(self):
        cases = [
            (["--installer-exit-code"], False, "--installer-exit-code needs --installer",
             packtest.REFUSED),
            # A value the option's rules refuse is a usage error (2); a text the code page
            # cannot hold and a stub without the dialog are refused inputs (1).
            (["--title", ""], True, "--title needs a text", packtest.USAGE),
            (["--title", "one\nline"], True, "holds a control character", packtest.USAGE),
            (["--notice", "tab\there"], True, "holds a control character", packtest.USAGE),
            (["--title", "\u20ac", "--codepage", "932"], True, "code page 932 cannot hold", packtest.REFUSED),
            (["--title", "Acme"], True, "has no main dialog 103", packtest.REFUSED),
            (["--notice", "(c) Acme"], True, "has no main dialog 103", packtest.REFUSED),
        ]
        for options, installer, message, status in cases:
            with self.subTest(options=options):
                output = self.path("refused.exe")
                command = [packtest.PACK, "--stub", self.stub, "--output", output, *options]
                if installer:
                    command += ["--installer", "setup.exe"]
                done = subprocess.run(command + [self.tree], capture_output=True, text=True)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertFalse(os.path.exists(output))


if __name__ == "__main__":
    unittest.main()
