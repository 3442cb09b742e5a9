// Opening the stub's own file, verifying the appended archive and filling the catalogue;
// making and freeing the ArchiveReader that holds it all for the run.
#pragma once

#include "archive_records.h"

// A new reader with a fresh header, no catalogue, no file; null when out of memory.
ArchiveReader* CreateArchiveReader();
// Closes the archive file and frees the catalogue, the header and the reader; null does nothing.
void FreeArchiveReader(ArchiveReader* reader);
// Loads the archive appended to the running executable at archiveOffset.
int LoadCatalogue(ArchiveReader* reader);
// The same for the named file; LoadCatalogue passes the running executable's path.
int LoadCatalogueFromFile(ArchiveReader* reader, const char* path);
