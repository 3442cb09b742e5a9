"""Branding on stubs of other layouts than the built one: the resource section last or
followed by base relocations, file alignments of 512 and 4096 bytes, relocations in front of
the resources, a named resource type; and the refusal of a section that cannot be moved. The
stubs are made here; pefile (through tests/e2e/pe_layout.py) judges the rebuilt images."""
import os
import struct
import subprocess
import sys
import unittest

import packtest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import icon_files  # noqa: E402
import pe_layout  # noqa: E402

IMAGE_BASE = 0x400000
OPTIONAL_HEADER_SIZE = 224
SECTION_HEADER_SIZE = 40
DIRECTORY_COUNT = 16
PLACEHOLDER = "00000"
RELOCATED_OFFSETS = [0x10, 0x24, 0x38]
NAMED_TYPE = "BLOB"
NAMED_RESOURCE = "DATA"
NAMED_BYTES = b"named resource data\0" * 3
CODE = 0x60000020
DATA = 0xC0000040
READ_ONLY_DATA = 0x40000040
RELOCATIONS = 0x42000040


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def utf16_name(text):
    return struct.pack("<H", len(text)) + text.encode("utf-16-le")


def resource_section(address, string_languages=(1033,)):
    """String table block 1 (in each of the languages, string 1 the placeholder) and a named
    type with a named resource of language 0: root, two type tables, two language tables,
    names, data entries, data."""
    block = struct.pack("<H", 0) + utf16_name(PLACEHOLDER) + struct.pack("<H", 0) * 14

    def table(named, entries):
        out = struct.pack("<IIHHHH", 0, 0, 0, 0, named, len(entries) - named)
        for key, target in entries:
            out += struct.pack("<II", key, target)
        return out

    root_size = 16 + 2 * 8
    level_size = 16 + 8
    names = root_size + 4 * level_size + 8 * (len(string_languages) - 1)
    type_name = names
    resource_name = type_name + len(utf16_name(NAMED_TYPE))
    entries = align(resource_name + len(utf16_name(NAMED_RESOURCE)), 4)
    data = entries + (1 + len(string_languages)) * 16
    string_data = [align(data, 8) + i * align(len(block), 8)
                   for i in range(len(string_languages))]
    named_data = align(string_data[-1] + len(block), 8)
    section = table(1, [(0x80000000 | type_name, 0x80000000 | root_size),
                        (6, 0x80000000 | (root_size + level_size))])
    section += table(1, [(0x80000000 | resource_name,
                          0x80000000 | (root_size + 2 * level_size))])
    section += table(0, [(1, 0x80000000 | (root_size + 3 * level_size))])
    section += table(0, [(0, entries)])
    section += table(0, [(language, entries + 16 * (1 + i))
                         for i, language in enumerate(string_languages)])
    section += utf16_name(NAMED_TYPE) + utf16_name(NAMED_RESOURCE)
    section += bytes(entries - len(section))
    section += struct.pack("<IIII", address + named_data, len(NAMED_BYTES), 0, 0)
    for at in string_data:
        section += struct.pack("<IIII", address + at, len(block), 0, 0)
    for at in string_data:
        section += bytes(at - len(section)) + block
    section += bytes(named_data - len(section)) + NAMED_BYTES
    return section


def make_stub(order, file_alignment=0x200, section_alignment=0x1000, string_languages=(1033,)):
    """A PE32 image whose sections follow the order, in the file and in memory; string 1
    holds the file's size. Nothing of it runs: the builder reads and rebuilds it."""
    headers = align(64 + 4 + 20 + OPTIONAL_HEADER_SIZE + SECTION_HEADER_SIZE * len(order),
                    file_alignment)
    address = align(headers, section_alignment)
    pointer = headers
    placed = []
    text_address = None
    for name in order:
        if name == ".text":
            text_address = address
        if name == ".rsrc":
            contents, flags = resource_section(address, string_languages), DATA
        elif name == ".reloc":
            contents = struct.pack("<II", text_address, 8 + 2 * len(RELOCATED_OFFSETS))
            contents += b"".join(struct.pack("<H", 0x3000 | o) for o in RELOCATED_OFFSETS)
            flags = RELOCATIONS
        else:
            contents = bytes(range(256)) * 2
            flags = CODE if name == ".text" else READ_ONLY_DATA if name == ".rdata" else DATA
        raw = align(len(contents), file_alignment)
        placed.append((name, address, len(contents), pointer, raw, flags, contents))
        address = align(address + len(contents), section_alignment)
        pointer += raw
    directories = [(0, 0)] * DIRECTORY_COUNT
    initialized = 0
    for name, address_, size, _, raw, flags, contents in placed:
        if name == ".rsrc":
            directories[2] = (address_, size)
        if name == ".reloc":
            directories[5] = (address_, size)
        if flags & 0x40:
            initialized += raw
    optional = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", 0x10B, 2, 30, 0x200, initialized,
                           0, text_address, text_address, 0, IMAGE_BASE, section_alignment,
                           file_alignment, 4, 0, 0, 0, 4, 0, 0, address, headers, 0, 2, 0x140,
                           0x100000, 0x1000, 0x100000, 0x1000, 0, DIRECTORY_COUNT)
    optional += b"".join(struct.pack("<II", *d) for d in directories)
    image = bytearray(64)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 64)
    image += b"PE\0\0" + struct.pack("<HHIIIHH", 0x14C, len(order), 0, 0, 0, len(optional),
                                     0x102)
    image += optional
    for name, address_, size, pointer_, raw, flags, _ in placed:
        image += struct.pack("<8sIIIIIIHHI", name.encode(), size, address_, raw, pointer_, 0, 0,
                             0, 0, flags)
    image += bytes(headers - len(image))
    for _, _, _, _, raw, _, contents in placed:
        image += contents + bytes(raw - len(contents))
    placeholder = PLACEHOLDER.encode("utf-16-le")
    return bytes(image).replace(placeholder, ("%05d" % len(image)).encode("utf-16-le"))


def string_one(facts):
    block = bytes.fromhex([r for r in facts["resources"] if r["type"] == 6][0]["bytes"])
    first = struct.unpack_from("<H", block, 0)[0]
    length = struct.unpack_from("<H", block, 2 + 2 * first)[0]
    return block[4 + 2 * first:4 + 2 * first + 2 * length].decode("utf-16-le")


class BrandingLayoutTest(packtest.PackTestCase):
    def setUp(self):
        super().setUp()
        self.icon = packtest.write_file(self.path("product.ico"),
                                        icon_files.icon_file(icon_files.sample_icon()))
        self.member = packtest.write_file(self.path("in", "a.txt"), b"member\n")

    def brand(self, stub_bytes, name):
        stub = packtest.write_file(self.path(name + "-stub.exe"), stub_bytes)
        output = self.path(name + ".exe")
        done = subprocess.run([packtest.PACK, "--stub", stub, "--output", output, "--icon",
                               self.icon, "--version-string", "CompanyName=Acme",
                               os.path.dirname(self.member)], capture_output=True, text=True)
        return stub, output, done

    def test_layouts_that_can_be_rebuilt(self):
        layouts = {
            "relocations-behind": ([".text", ".rdata", ".rsrc", ".reloc"], 0x200, 0x1000),
            "resources-last": ([".text", ".rdata", ".rsrc"], 0x200, 0x1000),
            "page-file-alignment": ([".text", ".rsrc", ".reloc"], 0x1000, 0x1000),
            "equal-small-alignments": ([".text", ".rsrc", ".reloc"], 0x200, 0x200),
            "relocations-in-front": ([".text", ".reloc", ".rsrc"], 0x200, 0x1000),
        }
        for name, (order, file_alignment, section_alignment) in layouts.items():
            with self.subTest(layout=name):
                stub, output, done = self.brand(
                    make_stub(order, file_alignment, section_alignment), name)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(stub, "rb") as f:
                    old = f.read()
                with open(output, "rb") as f:
                    new = f.read()
                stub_facts, branded = pe_layout.pe_facts(stub, output)
                pe_layout.check_well_formed(self, branded, len(new))
                pe_layout.check_rebuilt_from(self, stub_facts, branded, old, new)
                # The resource section's growth in the file is initialized data.
                self.assertEqual(
                    branded["size_of_initialized_data"] - stub_facts["size_of_initialized_data"],
                    pe_layout.section(branded, ".rsrc")["raw_size"] -
                    pe_layout.section(stub_facts, ".rsrc")["raw_size"])
                offset = int(string_one(branded))
                self.assertEqual(new[offset:offset + 4], packtest.MAGIC)
                self.assertGreater(offset, len(old))
                self.assertEqual(offset % file_alignment, 0)
                named = [r for r in branded["resources"] if r["type_name"] == NAMED_TYPE]
                self.assertEqual([(r["name_name"], r["language"], bytes.fromhex(r["bytes"]))
                                  for r in named], [(NAMED_RESOURCE, 0, NAMED_BYTES)])
                text = branded["sections"][0]["address"]
                expected = [[text, [[text + o, 3] for o in RELOCATED_OFFSETS]]]
                self.assertEqual(branded["relocations"], expected if ".reloc" in order else [])

    def test_a_section_behind_the_resources_that_cannot_move(self):
        stub, output, done = self.brand(make_stub([".text", ".rsrc", ".data"]), "data-behind")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("has the section '.data' behind its resource section, and only base "
                      "relocations can be moved there", done.stderr)
        self.assertEqual(len(done.stderr.splitlines()), 1)
        self.assertFalse(os.path.exists(output))

    def test_unbranded_pack_copies_such_a_stub_as_it_is(self):
        stub_bytes = make_stub([".text", ".rsrc", ".data"])
        stub = packtest.write_file(self.path("plain-stub.exe"), stub_bytes)
        output = self.path("plain.exe")
        subprocess.run([packtest.PACK, "--stub", stub, "--output", output,
                        os.path.dirname(self.member)], check=True, capture_output=True)
        with open(output, "rb") as f:
            self.assertEqual(f.read()[:len(stub_bytes)], stub_bytes)

    def test_string_one_is_stamped_in_every_language_of_its_block(self):
        stub, output, done = self.brand(
            make_stub([".text", ".rsrc", ".reloc"], string_languages=(1033, 1041)), "languages")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(output, "rb") as f:
            new = f.read()
        _, branded = pe_layout.pe_facts(stub, output)
        stamped = {}
        for resource in branded["resources"]:
            if resource["type"] == 6:
                only = dict(branded, resources=[resource])
                stamped[resource["language"]] = string_one(only)
        offset = int(stamped[1033])
        self.assertEqual(new[offset:offset + 4], packtest.MAGIC)
        self.assertEqual(stamped, {1033: stamped[1033], 1041: stamped[1033]})


if __name__ == "__main__":
    unittest.main()
