// Writing one archive member to disk: a directory, a stored file copied straight from the
// archive, or a compressed file expanded through the platform's LZ library, each with the
// member's time stamp and attributes.
#pragma once

#include <windows.h>

#include "../archive/archive_records.h"

// 1 when the member stands at the path with its data, time stamp and attributes; 0 with
// ErrorState set.
int WriteEntry(const CatalogEntry* entry, HANDLE archiveFile, const char* path);
// Expands the filled intermediate file (whose handle it takes over) into the path: only a
// stream with the standard header stating the record's expandedSize, and only when it expands
// to exactly that many bytes; a member expanded otherwise is deleted again.
int ExpandEntry(const CatalogEntry* entry, HANDLE intermediateFile, const char* path);
// The member's time stamp as creation, last-access and last-write time of the open file.
int ApplyTimeStamp(const CatalogEntry* entry, HANDLE file);
// The member's attributes on the object at the path.
int ApplyAttributes(const CatalogEntry* entry, const char* path);
