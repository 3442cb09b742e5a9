// The two views of the main dialog's text area: the information text chosen for the user's
// language, and the detailed list of all members, each built once and cached in the reader;
// and the line of a size and a local time that the list and the replace question share.
#pragma once

#include <windows.h>

#include "../archive/archive_records.h"
#include "../archive/information_text.h"

// The detailed list is built into one block of this size; member lines stop once the text
// passes the block less one string buffer, so the cut mark and the total line still fit.
const uint32_t LIST_TEXT_SIZE = 32768;
const uint32_t LIST_CUT_POSITION = 32248;
const uint16_t LANGUAGE_JAPANESE = 17;

// The catalogue index of the information text for the language (0 = the thread locale's),
// or -1 when the archive has none for it; a slot outside the catalogue counts as unset.
int32_t ChooseInformationText(const ArchiveHeader* header, uint32_t language);
// 1 when the archive names an information text (shown, or the area emptied when it could not
// be read); 0 when it names none and nothing was done.
int ShowInformationText(ArchiveReader* reader, HWND textArea);
// Always 1.
int ShowDetailedList(ArchiveReader* reader, HWND textArea);
// Writes the detailed list into the LIST_TEXT_SIZE block, with the two words of strings 8
// and 9; the time conversion turns a member's UTC stamp into local calendar fields.
void BuildDetailedList(const ArchiveReader* reader, char* block, const char* countWord,
                       const char* totalWords);
// Writes by `format` the decimal text of the size, then year, month, day, hour and minute of
// the local calendar time of `stamp` (a UTC FILETIME value), then `name`, or the second of
// that time when `name` is null (the replace question's lines show seconds, the detailed
// list's the member's name); the number of characters written.
int FormatSizeAndTime(char* out, const char* format, uint64_t size, uint64_t stamp,
                      const char* name);
