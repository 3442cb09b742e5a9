// Building and showing the information text and the detailed member list, and the line of a
// size and a time that the list and the replace question share.
#include <windows.h>

#include "view_texts.h"

#include "size_text.h"
#include "../archive/archive_seek.h"
#include "../archive/block_memory.h"
#include "../archive/header_parser.h"
#include "../archive/member_time.h"
#include "../resources/resource_ids.h"
#include "stub_string.h"
#include "../run/interface_calls.h"

const char COUNT_LINE_FORMAT[] = "%d %s\r\n";
const char DIRECTORY_LINE_FORMAT[] = "        <DIR> ****-**-** **:** %s\r\n";
const char FILE_LINE_FORMAT[] = "%13s %4d-%02d-%02d %02d:%02d %s\r\n";
const char CUT_MARK[] = "...\r\n";
const char TOTAL_LINE_FORMAT[] = "\r\n%13s Bytes %s";
const LCID PRIMARY_LANGUAGE_MASK = 0x3FF;

// A slot counts only when it names a member of the catalogue; a slot outside it is unset.
static int32_t SlotIndex(const ArchiveHeader* header, uint32_t slot) {
    int32_t index = header->infoIndex[slot];
    return index >= 0 && index < header->entryCount ? index : NO_INDEX;
}

int32_t ChooseInformationText(const ArchiveHeader* header, uint32_t language) {
    if (language == LANGUAGE_JAPANESE && SlotIndex(header, INFO_SLOT_JAPANESE) != NO_INDEX) {
        return SlotIndex(header, INFO_SLOT_JAPANESE);
    }
    return SlotIndex(header, INFO_SLOT_DEFAULT);
}

// Reads the information member's first bytes into a new cached block; null when no memory
// or the seek fails. Bytes a short read does not deliver stay zero, and so does the block's
// last byte, its terminator: the read asks for one byte less than the block holds.
static char* ReadInformationText(const ArchiveReader* reader, const CatalogEntry* entry) {
    uint64_t size = MemberFileSize(entry);
    uint32_t length = ShownInformationLength(size);
    char* text = (char*)AllocateZeroed(length + 1);
    if (text == 0) {
        return 0;
    }
    DWORD error;
    if (!SeekArchive(reader->archiveHandle, entry->dataOffset, &error)) {
        FreeBlock(text);
        return 0;
    }
    DWORD bytesRead;
    ReadFile(reader->archiveHandle, text, length, &bytesRead, 0);
    return text;
}

int ShowInformationText(ArchiveReader* reader, HWND textArea) {
    // The header's 16-bit value, or the locale's 10 bits: a whole number either way.
    uint32_t language = reader->header->language;
    if (language == 0) {
        language = GetThreadLocale() & PRIMARY_LANGUAGE_MASK;
    }
    int32_t index = ChooseInformationText(reader->header, language);
    if (index < 0) {
        return 0;
    }
    if (reader->infoText == 0) {
        reader->infoText = ReadInformationText(reader, &reader->catalogue[index]);
    }
    SetWindowTextA(textArea, reader->infoText);
    return 1;
}

int FormatSizeAndTime(char* out, const char* format, uint64_t size, uint64_t stamp,
                      const char* name) {
    char sizeText[SIZE_TEXT_BUFFER_SIZE];
    FormatSize64(sizeText, size);
    FILETIME utc = ToFileTime(stamp);
    SYSTEMTIME calendar = {};
    ToLocalCalendar(&utc, &calendar);
    DWORD_PTR last = name != 0 ? (DWORD_PTR)name : calendar.wSecond;
    return wsprintfA(out, format, sizeText, calendar.wYear, calendar.wMonth, calendar.wDay,
                     calendar.wHour, calendar.wMinute, last);
}

void BuildDetailedList(const ArchiveReader* reader, char* block, const char* countWord,
                       const char* totalWords) {
    const ArchiveHeader* header = reader->header;
    uint32_t position = wsprintfA(block, COUNT_LINE_FORMAT, header->entryCount, countWord);
    uint64_t total = 0;
    const CatalogEntry* entry = reader->catalogue;
    for (int32_t i = 0; i < header->entryCount; ++i, ++entry) {
        uint64_t size = MemberFileSize(entry);
        total += size;
        // Once the cut mark is written the position stays past the cut: no more lines.
        if (position > LIST_CUT_POSITION) {
            continue;
        }
        if (entry->flags & ENTRY_DIRECTORY) {
            position += wsprintfA(block + position, DIRECTORY_LINE_FORMAT, entry->name);
        } else {
            position += FormatSizeAndTime(block + position, FILE_LINE_FORMAT, size,
                                          entry->timeStamp, entry->name);
        }
        if (position > LIST_CUT_POSITION) {
            position += wsprintfA(block + position, CUT_MARK);
        }
    }
    char totalText[SIZE_TEXT_BUFFER_SIZE];
    FormatSize64(totalText, total);
    wsprintfA(block + position, TOTAL_LINE_FORMAT, totalText, totalWords);
}

int ShowDetailedList(ArchiveReader* reader, HWND textArea) {
    char countWord[STRING_BUFFER_SIZE];
    char totalWords[STRING_BUFFER_SIZE];
    LoadStubString(IDS_FILE_COUNT_WORD, countWord);
    LoadStubString(IDS_TOTAL_WORDS, totalWords);
    char* list = reader->listText;
    if (list == 0) {
        list = (char*)AllocateZeroed(LIST_TEXT_SIZE);
        // Without memory for the list the text area stays empty.
        if (list != 0) {
            BuildDetailedList(reader, list, countWord, totalWords);
        }
        reader->listText = list;
    }
    SetWindowTextA(textArea, list);
    return 1;
}
