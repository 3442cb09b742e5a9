"""The builder's folders form layers: a file in tools/pack includes headers of its own folder,
of the folders below it and of src/archive, never of a folder above it, so that each
subsystem can be read, and reused, without the ones that use it."""
import os
import re
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
PACK = os.path.join(ROOT, "tools", "pack")
# Lowest first.
LAYERS = ["base", "lz", "pe", "read", "write", "cli"]
# Headers of the stub outside src/archive that the builder shares, so that it reads the
# archive offset text and reports a failed walk as the stub does, and finds the main dialog
# and writes the installer exit code mark under the ids the stub uses.
STUB_HEADERS = {"run/command_line.h", "run/error_state.h", "resources/resource_ids.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def includes(path):
    with open(path, encoding="utf-8") as f:
        return INCLUDE.findall(f.read())


def reach(folder, header):
    """Why the include is not allowed from the folder, or None."""
    if "/" not in header:
        if os.path.isfile(os.path.join(PACK, folder, header)):
            return None
        return "names no header of its own folder"
    top = header.split("/", 1)[0]
    if top in LAYERS:
        if not os.path.isfile(os.path.join(PACK, header)):
            return "names no header of tools/pack"
        if LAYERS.index(top) > LAYERS.index(folder):
            return "reaches up into " + top
        return None
    if top == "archive" or header in STUB_HEADERS:
        if os.path.isfile(os.path.join(ROOT, "src", header)):
            return None
    return "is neither a folder of tools/pack nor src/archive"


class FolderLayerTest(unittest.TestCase):
    def test_the_folders_are_the_layers(self):
        folders = sorted(name for name in os.listdir(PACK)
                         if os.path.isdir(os.path.join(PACK, name)))
        self.assertEqual(folders, sorted(LAYERS))
        loose = [name for name in os.listdir(PACK) if name.endswith((".cpp", ".h"))]
        self.assertEqual(loose, [])

    def test_no_file_reaches_up(self):
        for folder in LAYERS:
            for name in sorted(os.listdir(os.path.join(PACK, folder))):
                for header in includes(os.path.join(PACK, folder, name)):
                    with self.subTest(file=folder + "/" + name, header=header):
                        self.assertIsNone(reach(folder, header))

    def test_the_rule_refuses_what_it_must(self):
        cases = [
            ("read", "write/pack_options.h", "reaches up into write"),
            ("base", "pe/pe_image.h", "reaches up into pe"),
            ("pe", "pe_image.h", None),
            ("pe", "stub_check.h", None),
            ("write", "read/packed_archive.h", None),
            ("lz", "pe_image.h", "names no header of its own folder"),
            ("cli", "write/no_such_header.h", "names no header of tools/pack"),
            ("pe", "archive/little_endian.h", None),
            ("read", "extract/entry_writer.h", "is neither a folder of tools/pack nor src/archive"),
        ]
        for folder, header, expected in cases:
            with self.subTest(folder=folder, header=header):
                self.assertEqual(reach(folder, header), expected)


if __name__ == "__main__":
    unittest.main()
