"""Prints as JSON what the independent PE reader pefile (Debian's python3-pefile) finds in
each executable named on the command line: headers, sections, data directories, the checksum
it computes, its warnings, the base relocations, imports and resources. Run by Debian's own
python3, which holds the package. Usage: pe_facts.py FILE..."""
import json
import sys

import pefile


def resources(pe):
    found = []
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                found.append({"type": kind.id, "name": name.id, "language": language.id,
                              "type_name": str(kind.name) if kind.name else None,
                              "name_name": str(name.name) if name.name else None,
                              "address": data.OffsetToData, "size": data.Size,
                              "bytes": pe.get_data(data.OffsetToData, data.Size).hex()})
    return found


def facts(path):
    pe = pefile.PE(path)
    optional = pe.OPTIONAL_HEADER
    return {
        "warnings": pe.get_warnings(),
        "checksum": optional.CheckSum,
        "computed_checksum": pe.generate_checksum(),
        "file_alignment": optional.FileAlignment,
        "section_alignment": optional.SectionAlignment,
        "size_of_image": optional.SizeOfImage,
        "size_of_headers": optional.SizeOfHeaders,
        "size_of_initialized_data": optional.SizeOfInitializedData,
        "checksum_offset": optional.get_field_absolute_offset("CheckSum"),
        "sections": [{"name": s.Name.rstrip(b"\0").decode("latin-1"),
                      "header": s.get_file_offset(),
                      "address": s.VirtualAddress, "virtual_size": s.Misc_VirtualSize,
                      "pointer": s.PointerToRawData, "raw_size": s.SizeOfRawData,
                      "characteristics": s.Characteristics} for s in pe.sections],
        "directories": [{"name": d.name, "address": d.VirtualAddress, "size": d.Size}
                        for d in optional.DATA_DIRECTORY],
        "relocations": [[block.struct.VirtualAddress,
                         [[entry.rva, entry.type] for entry in block.entries]]
                        for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])],
        "imports": [[entry.dll.decode(), [(i.name or b"").decode() for i in entry.imports]]
                    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])],
        "resources": resources(pe),
    }


if __name__ == "__main__":
    json.dump([facts(path) for path in sys.argv[1:]], sys.stdout)
