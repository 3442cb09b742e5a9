"""Branding on stubs of other layouts than the built one: the resource section last or
followed by base relocations, file alignments of 512 and 4096 bytes, relocations in front of
the resources, a named resource type; and the refusal of a section that cannot be moved. The
stubs are made here; pefile (through tests/e2e/pe_layout.py) judges the rebuilt images."""
import os
import resource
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
import stub_images  # noqa: E402
from stub_images import (NAMED_BYTES, NAMED_RESOURCE, NAMED_TYPE,  # noqa: E402
                         RELOCATED_OFFSETS, make_stub)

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


# The address space the builder gets for a crafted stub or icon: far above what branding a
# stub of 22 KB needs, far below what a multiplied resource tree or a 2 GiB alignment takes.
MEMORY_LIMIT = 64 * 1024 * 1024


def sanitized(binary):
    """True for a build with AddressSanitizer, whose shadow memory needs terabytes of address
    space: there the limit is ASan's own largest allocation, and the peak resident size is
    compared with the same build's at rest."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def run_bounded(command):
    """The command's exit status, stderr and peak resident size in bytes, run under the
    memory limit."""
    env = dict(os.environ)
    limit_address_space = None
    if sanitized(command[0]):
        env["ASAN_OPTIONS"] = ":".join(filter(None, [
            env.get("ASAN_OPTIONS"), "max_allocation_size_mb=%d" % (MEMORY_LIMIT >> 20)]))
    else:
        def limit_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               env=env, preexec_fn=limit_address_space)
    stderr = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, stderr, usage.ru_maxrss * 1024

    def test_string_one_is_stamped_in_every_language_of_its_block(self):
        two_languages = make_stub(
            [".text", ".rsrc", ".reloc"],
            resources=lambda address: stub_images.resource_section(address, (1033, 1041)))
        stub, output, done = self.brand(two_languages, "languages")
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


class CraftedInputTest(packtest.PackTestCase):
    """Stubs and icons made to break the builder: each is refused with one line naming it,
    before anything is written, within the memory limit."""

    def setUp(self):
        super().setUp()
        self.member = packtest.write_file(self.path("in", "a.txt"), b"member\n")
        self.good_stub = packtest.write_file(self.path("good-stub.exe"),
                                             make_stub([".text", ".rsrc", ".reloc"]))
        self.icon = packtest.write_file(self.path("product.ico"),
                                        icon_files.icon_file(icon_files.sample_icon()))
        _, _, self.resting_size = run_bounded([packtest.PACK, "--version"])

    def brand_bounded(self, stub, icon):
        command = [packtest.PACK, "--stub", stub, "--output", self.output, "--icon", icon,
                   "--version-string", "CompanyName=Acme", os.path.dirname(self.member)]
        status, stderr, peak = run_bounded(command)
        self.assertLessEqual(peak, self.resting_size + MEMORY_LIMIT, stderr)
        return status, stderr

    def assert_refused(self, stub, icon, message_part):
        status, stderr = self.brand_bounded(stub, icon)
        self.assertEqual(status, 1, stderr)
        self.assertTrue(stderr.startswith("drovex-pack: "), stderr)
        self.assertEqual(stderr.count("\n"), 1, stderr)
        self.assertIn(message_part, stderr)
        self.assertFalse(os.path.exists(self.output))
        self.assertEqual(os.listdir(os.path.dirname(self.output)), [])

    def test_a_sound_stub_and_icon_are_branded_within_the_limit(self):
        status, stderr = self.brand_bounded(self.good_stub, self.icon)
        self.assertEqual(status, 0, stderr)
        self.assertTrue(os.path.exists(self.output))

    def test_crafted_stubs(self):
        cases = [
            ("headers behind .rsrc", stub_images.headers_behind_resources(),
             "has its headers behind the start of its resource section"),
            # The language table (behind 900 types, the string tables and 900 names) is
            # reached again through the second name.
            ("shared resource directories", stub_images.shared_directories(900),
             "has a resource directory at offset 14488 of its resource section that is "
             "reached twice"),
            ("overlapping resource data", stub_images.shared_data(),
             "has resources that overlap"),
            ("huge file and section alignment", stub_images.huge_alignment(0x80000000,
                                                                           0x80000000),
             "has a file alignment of 2147483648; at most 65536 is allowed"),
            ("huge section alignment", stub_images.huge_alignment(0x80000000, 0x200),
             "would grow past 4 GiB in memory"),
            ("section reaching into the resources", stub_images.section_into_resources(),
             "has the section '.text' reaching into its resource section, which the rebuild "
             "would overwrite"),
            ("data directory in the resources", stub_images.directory_behind_resources(6),
             "has data directory 6 at address 8208, in or behind its resource section, which "
             "the rebuild replaces"),
        ]
        for label, data, message_part in cases:
            with self.subTest(label):
                stub = packtest.write_file(self.path("crafted", label.replace(" ", "-")), data)
                self.assertLessEqual(len(data), 24 * 1024)
                self.assert_refused(stub, self.icon, "the stub '%s' %s" % (stub, message_part))

    def test_crafted_icons(self):
        sample = icon_files.sample_icon()
        bitmap = icon_files.bitmap_image(32)
        cases = [
            ("PNG size mismatch", [(32, icon_files.png_image(48))],
             "image 1 is a PNG of 48 x 48 pixels, but the icon's directory gives 32 x 32"),
            ("PNG smaller than the 256 an entry of 0 gives", [(256, icon_files.png_image(128))],
             "image 1 is a PNG of 128 x 128 pixels, but the icon's directory gives 256 x 256"),
            ("BMP with a header past its bytes", [(32, bitmap[:140])],
             "image 1 is a bitmap whose header asks for %d bytes, but the image holds 140"
             % len(bitmap)),
            ("BMP mask cut off", sample + [(32, bitmap[:-1])],
             "image 4 is a bitmap whose header asks for"),
            ("BMP of another size than its entry", [(16, bitmap)],
             "image 1 is a bitmap of 32 x 64 pixels, but the icon's directory gives 16 x 16"),
            ("BMP with a palette past its bytes",
             [(32, bitmap[:14] + struct.pack("<H", 8) + bitmap[16:32] +
               struct.pack("<I", 0xFFFFFFFF) + bitmap[36:])],
             "image 1 is a bitmap whose header asks for"),
            ("BMP compressed", [(32, bitmap[:16] + struct.pack("<I", 1) + bitmap[20:])],
             "image 1 is a bitmap with 1 planes of 32 bits and compression 1"),
        ]
        for label, images, message_part in cases:
            with self.subTest(label):
                icon = packtest.write_file(self.path("icons", label.replace(" ", "-") + ".ico"),
                                           icon_files.icon_file(images))
                number, detail = message_part.split(" ", 2)[1:]
                self.assert_refused(self.good_stub, icon,
                                    "image %s of the icon '%s' %s" % (number, icon, detail))


if __name__ == "__main__":
    unittest.main()
