"""The README's packing example works as written: its command, taken from the README itself,
packs the tree that the README says my-folder holds (the information text and the installer
found by the names the options give), and verify passes the result."""

import os
import re
import shlex
import subprocess
import unittest

import packtest

README = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))), "README.md")


def example_blocks():
    """The README's code blocks that pack with build/host/drovex-pack."""
    with open(README, encoding="utf-8") as f:
        blocks = re.findall(r"```\n(.*?)```", f.read(), re.S)
    return [b for b in blocks if b.startswith("build/host/drovex-pack --stub")]


class ReadmeExampleTest(packtest.PackTestCase):
    def test_the_packing_example_packs_the_tree_it_shows(self):
        with open(README, encoding="utf-8") as f:
            text = f.read()
        tree = re.search(r"```\nmy-folder/\n(.*?)```", text, re.S).group(1)
        files = [line.split()[0] for line in tree.splitlines() if not line.strip().startswith("(")]
        self.assertEqual(files, ["readme.txt", "setup/install.exe"])
        folder = self.path("my-folder")
        for name in files:
            packtest.write_file(os.path.join(folder, name), name.encode())
        block = example_blocks()[0]
        command = " ".join(line.rstrip("\\").strip() for line in
                           block.split("\nwine")[0].splitlines())
        arguments = shlex.split(command)
        self.assertEqual(arguments[:3], ["build/host/drovex-pack", "--stub",
                                         "build/win32/Drovex.exe"])
        arguments = [packtest.PACK, "--stub", self.stub] + arguments[3:]
        result = subprocess.run(arguments, capture_output=True, cwd=self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("setup.exe"), "rb") as f:
            archive = packtest.read_archive(f.read(), len(packtest.FAKE_STUB))
        names = archive.names()
        self.assertEqual(names, ["readme.txt", "setup", "setup\\install.exe"])
        self.assertEqual(archive.header.installer_index, names.index("setup\\install.exe"))
        self.assertEqual(archive.header.info_index[0], names.index("readme.txt"))
        verified = subprocess.run([packtest.PACK, "verify", self.path("setup.exe")],
                                  capture_output=True)
        self.assertEqual(verified.returncode, 0, verified.stderr)


if __name__ == "__main__":
    unittest.main()
