"""PE32 stubs made from their definition for the branding tests and the fuzz seeds: sections
in a given order and alignment, a resource section with string 1 and a named type, and the
crafted layouts the builder must refuse (headers behind the resources, shared resource
directories, huge alignments). Nothing of them runs: the builder reads and rebuilds them."""
import struct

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


def make_stub(order, file_alignment=0x200, section_alignment=0x1000, resources=None,
              stamp=True):
    """A PE32 image whose sections follow the order, in the file and in memory; string 1
    holds the file's size (unless stamp is false: then the placeholder, for stamp_size).
    resources(address) gives the resource section, by default resource_section."""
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
            contents, flags = (resources or resource_section)(address), DATA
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
    return stamp_size(image) if stamp else bytes(image)


def stamp_size(image):
    """The image with string 1's placeholder, in every language, replaced by the image's size."""
    placeholder = PLACEHOLDER.encode("utf-16-le")
    assert placeholder in bytes(image)
    return bytes(image).replace(placeholder, ("%05d" % len(image)).encode("utf-16-le"))


PE_HEADER_OFFSET = 64
OPTIONAL_HEADER_OFFSET = PE_HEADER_OFFSET + 4 + 20
SECTION_ALIGNMENT_FIELD = OPTIONAL_HEADER_OFFSET + 32
FILE_ALIGNMENT_FIELD = OPTIONAL_HEADER_OFFSET + 36


def headers_behind_resources(gap=0x4000):
    """The resources last, and the PE headers (signature, file and optional headers, section
    table) moved behind them, gap bytes behind their end, farther than the rebuilt resources
    reach: the DOS header points at the copy there."""
    order = [".text", ".rsrc"]
    image = bytearray(make_stub(order, stamp=False))
    end = OPTIONAL_HEADER_OFFSET + OPTIONAL_HEADER_SIZE + SECTION_HEADER_SIZE * len(order)
    headers = bytes(image[PE_HEADER_OFFSET:end])
    image += bytes(gap)
    struct.pack_into("<I", image, 0x3C, len(image))
    image += headers
    return stamp_size(image)


def shared_directory_section(address, count):
    """String block 1 (for the size), then count types that all lead to one name table of
    count names that all lead to one language table of count languages, all of one datum:
    read naively, count ** 3 items."""
    block = struct.pack("<H", 0) + utf16_name(PLACEHOLDER) + struct.pack("<H", 0) * 14

    def table(entries):
        out = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, len(entries))
        return out + b"".join(struct.pack("<II", key, target) for key, target in entries)

    root = 0
    strings = root + 16 + 8 * (1 + count)
    string_languages = strings + 16 + 8
    names = string_languages + 16 + 8
    languages = names + 16 + 8 * count
    entries = languages + 16 + 8 * count
    data = align(entries + 2 * 16, 8)
    shared = align(data + len(block), 8)
    section = table([(6, 0x80000000 | strings)] +
                    [(100 + i, 0x80000000 | names) for i in range(count)])
    section += table([(1, 0x80000000 | string_languages)])
    section += table([(1033, entries)])
    section += table([(1 + i, 0x80000000 | languages) for i in range(count)])
    section += table([(i, entries + 16) for i in range(count)])
    section += struct.pack("<IIII", address + data, len(block), 0, 0)
    section += struct.pack("<IIII", address + shared, 8, 0, 0)
    section += bytes(data - len(section)) + block
    section += bytes(shared - len(section)) + b"shared\0\0"
    return section


def shared_directories(count=900):
    """A stub of about 22 KB whose resource directories are shared (count ** 3 items)."""
    return make_stub([".text", ".rsrc", ".reloc"],
                     resources=lambda address: shared_directory_section(address, count))


def huge_alignment(section_alignment, file_alignment):
    """A stub with relocations behind the resources whose alignment fields are set to the
    given values (its sections laid out for 512 and 4096)."""
    image = bytearray(make_stub([".text", ".rsrc", ".reloc"]))
    struct.pack_into("<I", image, SECTION_ALIGNMENT_FIELD, section_alignment)
    struct.pack_into("<I", image, FILE_ALIGNMENT_FIELD, file_alignment)
    return bytes(image)




def shared_data_section(address, count):
    """String block 1, then one resource in count languages whose data entries all give the
    whole section as their data: read naively, count copies of the section."""
    block = struct.pack("<H", 0) + utf16_name(PLACEHOLDER) + struct.pack("<H", 0) * 14

    def table(entries):
        out = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, len(entries))
        return out + b"".join(struct.pack("<II", key, target) for key, target in entries)

    strings = 16 + 8 * 2
    string_languages = strings + 16 + 8
    names = string_languages + 16 + 8
    languages = names + 16 + 8
    entries = languages + 16 + 8 * count
    data = align(entries + 2 * 16, 8)
    size = data + len(block)
    section = table([(6, 0x80000000 | strings), (100, 0x80000000 | names)])
    section += table([(1, 0x80000000 | string_languages)])
    section += table([(1033, entries)])
    section += table([(1, 0x80000000 | languages)])
    section += table([(i, entries + 16) for i in range(count)])
    section += struct.pack("<IIII", address + data, len(block), 0, 0)
    section += struct.pack("<IIII", address, size, 0, 0)
    section += bytes(data - len(section)) + block
    return section


def shared_data(count=2500):
    """A stub of about 22 KB whose data entries overlap: count copies of its resources."""
    return make_stub([".text", ".rsrc", ".reloc"],
                     resources=lambda address: shared_data_section(address, count))


def directory_behind_resources(directory=6):
    """Relocations behind the resources, and the data directory's entry pointing into the
    resource section, which the rebuild replaces."""
    image = bytearray(make_stub([".text", ".rsrc", ".reloc"]))
    entries = OPTIONAL_HEADER_OFFSET + 96
    resources = struct.unpack_from("<I", image, entries + 2 * 8)[0]
    struct.pack_into("<II", image, entries + directory * 8, resources + 16, 28)
    return bytes(image)


def section_into_resources():
    """Relocations behind the resources, and .text's raw data reaching into the resource
    section's bytes in the file."""
    image = bytearray(make_stub([".text", ".rsrc", ".reloc"]))
    text_header = OPTIONAL_HEADER_OFFSET + OPTIONAL_HEADER_SIZE
    raw_size = struct.unpack_from("<I", image, text_header + 16)[0]
    struct.pack_into("<I", image, text_header + 16, raw_size + 0x200)
    return bytes(image)
