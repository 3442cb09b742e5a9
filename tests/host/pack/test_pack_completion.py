"""The bash completion of drovex-pack: sourcing it registers the command; the first word
completes to a verb (and files), an option to the options that the program's help names,
the values of --codepage and --execution-level to the known ones, -C to folders."""

import os
import subprocess
import unittest

import packtest

COMPLETION = os.environ["DROVEX_COMPLETION"]


def complete(words, cwd):
    """COMPREPLY for the command line of the words, the last one being completed."""
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
              '_drovex_pack; printf "%s\\n" "${COMPREPLY[@]}"')
    done = subprocess.run(["bash", "-c", script, "bash", COMPLETION, packtest.PACK, *words],
                          capture_output=True, text=True, cwd=cwd)
    if done.returncode != 0:
        raise AssertionError(done.stderr)
    return [line for line in done.stdout.splitlines() if line]


class CompletionTest(packtest.PackTestCase):
    def test_sourcing_registers_the_command(self):
        done = subprocess.run(["bash", "-c", 'source "$0" && complete -p drovex-pack',
                               COMPLETION], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "complete -o filenames -F _drovex_pack drovex-pack\n")

    def test_words_complete_by_their_place(self):
        packtest.write_file(self.path("verify-me.exe"), b"x")
        packtest.make_dir(self.path("folder"))
        cases = [
            (["ver"], ["verify", "verify-me.exe"]),
            (["l"], ["list"]),
            (["--comp"], ["--compress"]),
            (["--exclude-v"], ["--exclude-vcs"]),
            (["--codepage", "93"], ["932", "936"]),
            (["--execution-level", "high"], ["highestAvailable"]),
            (["extract", "-C", "fo"], ["folder"]),
            (["verify", "veri"], ["verify-me.exe"]),
            (["--stub", "ver"], ["verify-me.exe"]),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(sorted(complete(words, self.root)), expected)


if __name__ == "__main__":
    unittest.main()
