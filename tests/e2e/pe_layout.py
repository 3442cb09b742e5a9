"""Checks of a rebuilt image against the stub it was made from, on the facts that pe_facts.py
gathers with pefile: a well-formed section table and data directories, a true checksum, the
stub's relocations and imports, and every byte in front of the resource section unchanged
apart from the header fields that follow the new section."""
import json
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
# pefile is a Debian package (python3-pefile), so it is read by Debian's own interpreter.
PEFILE_PYTHON = os.environ.get("DROVEX_PEFILE_PYTHON", "/usr/bin/python3")
PE_FACTS = os.path.join(HERE, "pe_facts.py")
# The header fields that a rebuilt resource section changes: (offset from the optional
# header, length): SizeOfInitializedData, SizeOfImage, CheckSum, the resource directory's
# size, the base relocation directory's address; per moved or rebuilt section header:
# VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData.
OPTIONAL_FIELDS = [(8, 4), (56, 4), (64, 4), (96 + 2 * 8 + 4, 4), (96 + 5 * 8, 4)]
SECTION_FIELDS = [(8, 4), (12, 4), (16, 4), (20, 4)]
CHECKSUM_IN_OPTIONAL = 64
ZERO_SHARE_WARNING = "Byte 0x00 makes up"


def pe_facts(*paths):
    done = subprocess.run([PEFILE_PYTHON, PE_FACTS, *paths], capture_output=True, text=True,
                          check=True)
    return json.loads(done.stdout)


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def section(facts, name):
    return [s for s in facts["sections"] if s["name"] == name][0]


def check_well_formed(test, branded, size):
    """Section table, data directories, image size and checksum of a file of size bytes."""
    # pefile's guess at truncation from the share of zero bytes is no finding on an image
    # whose sections are padded to 4 KiB.
    test.assertEqual([w for w in branded["warnings"] if not w.startswith(ZERO_SHARE_WARNING)],
                     [])
    test.assertNotEqual(branded["checksum"], 0)
    test.assertEqual(branded["checksum"], branded["computed_checksum"])
    file_alignment = branded["file_alignment"]
    section_alignment = branded["section_alignment"]
    image_end = 0
    raw_end = branded["size_of_headers"]
    for entry in sorted(branded["sections"], key=lambda s: s["address"]):
        test.assertEqual(entry["address"] % section_alignment, 0, entry)
        test.assertGreaterEqual(entry["address"], image_end, entry)
        image_end = align(entry["address"] + max(entry["virtual_size"], entry["raw_size"]),
                          section_alignment)
        if entry["raw_size"]:
            test.assertEqual(entry["pointer"] % file_alignment, 0, entry)
            test.assertEqual(entry["raw_size"] % file_alignment, 0, entry)
            test.assertGreaterEqual(entry["pointer"], raw_end, entry)
            raw_end = entry["pointer"] + entry["raw_size"]
    test.assertLessEqual(raw_end, size)
    test.assertEqual(branded["size_of_image"], image_end)
    for directory in branded["directories"]:
        if directory["size"] == 0 or directory["name"] == "IMAGE_DIRECTORY_ENTRY_SECURITY":
            continue
        holders = [s for s in branded["sections"]
                   if s["address"] <= directory["address"] and
                   directory["address"] + directory["size"] <= s["address"] + s["virtual_size"]]
        test.assertEqual(len(holders), 1, directory)
    resource = [d for d in branded["directories"]
                if d["name"] == "IMAGE_DIRECTORY_ENTRY_RESOURCE"][0]
    test.assertEqual(resource["address"], section(branded, ".rsrc")["address"])
    test.assertEqual(resource["size"], section(branded, ".rsrc")["virtual_size"])


def check_rebuilt_from(test, stub, branded, old, new):
    """The branded image (bytes new) keeps what the stub (bytes old) had outside its
    resources: sections, relocations (moved whole), imports, and every byte in front of the
    resource section but the fields that follow the new section."""
    test.assertEqual([s["name"] for s in branded["sections"]],
                     [s["name"] for s in stub["sections"]])
    test.assertEqual(branded["relocations"], stub["relocations"])
    test.assertEqual(branded["imports"], stub["imports"])
    if any(s["name"] == ".reloc" for s in stub["sections"]):
        was, now = section(stub, ".reloc"), section(branded, ".reloc")
        test.assertEqual(new[now["pointer"]:now["pointer"] + now["raw_size"]],
                         old[was["pointer"]:was["pointer"] + was["raw_size"]])
    start = section(stub, ".rsrc")["pointer"]
    optional = branded["checksum_offset"] - CHECKSUM_IN_OPTIONAL
    allowed = set()
    for offset, length in OPTIONAL_FIELDS:
        allowed.update(range(optional + offset, optional + offset + length))
    for entry in branded["sections"]:
        if entry["name"] in (".rsrc", ".reloc"):
            for offset, length in SECTION_FIELDS:
                allowed.update(range(entry["header"] + offset, entry["header"] + offset + length))
    changed = {i for i in range(start) if old[i] != new[i]}
    test.assertLessEqual(changed, allowed)
