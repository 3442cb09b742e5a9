"""Options quoted as a whole, as deployment tools pass them: from bash, the README's
`wine setup.exe -D"C:\\Program Files\\My product"` reaches the stub as one argument that Wine
quotes whole, and a quoted "-Ppassword" means the bare -P."""
import os
import subprocess
import unittest

from drovex_e2e import (RUN_LIMIT_SECONDS, WINE_RUN, StubTestCase, windows_path, write_file)

PASSWORD = "Secret-pass"


class QuotedOptionsTest(StubTestCase):
    def setUp(self):
        super().setUp()
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"alpha")
        write_file(os.path.join(source, "sub", "b.txt"), b"beta")
        self.exe = self.pack([source], "--password", PASSWORD)

    def run_from_bash(self, *arguments):
        """Runs the stub from a bash command line, the arguments written as a user writes
        them; the exit status that wine returns."""
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        script = " ".join(['"$0" "$1"', *arguments])
        done = subprocess.run(["bash", "-c", script, WINE_RUN, self.exe], env=env,
                              capture_output=True, timeout=RUN_LIMIT_SECONDS)
        return done.returncode

    def assert_extracted(self, target):
        with open(os.path.join(target, "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"alpha")
        with open(os.path.join(target, "sub", "b.txt"), "rb") as f:
            self.assertEqual(f.read(), b"beta")

    def test_readme_example_from_bash(self):
        target = os.path.join(self.scratch, "My product")
        self.assertEqual(self.run_from_bash('-D"%s"' % windows_path(target),
                                            "-P" + PASSWORD), 0)
        self.assert_extracted(target)

    def test_whole_quoted_options_on_the_command_line(self):
        cases = [
            ("quoted -D, bare -P", ['"-D%s"', "-P" + PASSWORD], 0),
            ("quoted -D and -P", ['"-D%s"', '"-P%s"' % PASSWORD], 0),
            ("quoted -P first", ['"-P%s"' % PASSWORD, '"-D%s"'], 0),
            ("quoted -D, wrong quoted -P", ['"-D%s"', '"-Pwrong"'], 6),
            ("quote closed too early", ['"-D%s"x', "-P" + PASSWORD], 2),
            ("quoted -P left open", ['"-D%s"', '"-P%s' % PASSWORD], 2),
        ]
        for number, (label, arguments, expected) in enumerate(cases):
            with self.subTest(label):
                target = os.path.join(self.scratch, "out %d with blanks" % number)
                written = [a % windows_path(target) if "%s" in a else a for a in arguments]
                self.assertEqual(self.run_stub(self.exe, *written), expected)
                if expected == 0:
                    self.assert_extracted(target)
                else:
                    self.assertFalse(os.path.exists(target))


if __name__ == "__main__":
    unittest.main()
