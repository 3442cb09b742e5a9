// Building and showing the information text and the detailed member list.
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

int32_t ChooseInformationText(const ArchiveHeader* header, uint16_t language) {
    if (language == LANGUAGE_JAPANESE && SlotIndex(header, INFO_SLOT_JAPANESE) != NO_INDEX) {
        return SlotIndex(header, INFO_SLOT_JAPANESE);
    }
    return SlotIndex(header, INFO_SLOT_DEFAULT);
}

// Reads the information member's first bytes into a new cached block; null when no memory
// or the seek fails. Bytes a short read does not deliver stay zero.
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
    DWORD bytesRead = 0;
    ReadFile(reader->archiveHandle, text, length, &bytesRead, 0);
    text[length] = 0;
    return text;
}

int ShowInformationText(ArchiveReader* reader, HWND textArea) {
    uint16_t language = reader->header->language;
    if (language == 0) {
        language = (uint16_t)(GetThreadLocale() & PRIMARY_LANGUAGE_MASK);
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

static int AppendMemberLine(char* out, const CatalogEntry* entry) {
    if (entry->flags & ENTRY_DIRECTORY) {
        return wsprintfA(out, DIRECTORY_LINE_FORMAT, entry->name);
    }
    char sizeText[SIZE_TEXT_BUFFER_SIZE];
    FormatSize64(sizeText, MemberFileSize(entry));
    FILETIME utc = ToFileTime(entry->timeStamp);
    SYSTEMTIME calendar = {};
    ToLocalCalendar(&utc, &calendar);
    return wsprintfA(out, FILE_LINE_FORMAT, sizeText, calendar.wYear, calendar.wMonth,
                     calendar.wDay, calendar.wHour, calendar.wMinute, entry->name);
}

void BuildDetailedList(const ArchiveReader* reader, char* block, const char* countWord,
                       const char* totalWords) {
    const ArchiveHeader* header = reader->header;
    uint32_t position = wsprintfA(block, COUNT_LINE_FORMAT, header->entryCount, countWord);
    uint64_t total = 0;
    int writingLines = 1;
    for (int32_t i = 0; i < header->entryCount; ++i) {
        const CatalogEntry* entry = &reader->catalogue[i];
        total += MemberFileSize(entry);
        if (!writingLines) {
            continue;
        }
        position += AppendMemberLine(block + position, entry);
        if (position > LIST_CUT_POSITION) {
            position += wsprintfA(block + position, CUT_MARK);
            writingLines = 0;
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
    if (reader->listText == 0) {
        reader->listText = (char*)AllocateZeroed(LIST_TEXT_SIZE);
        // Without memory for the list the text area stays empty.
        if (reader->listText != 0) {
            BuildDetailedList(reader, reader->listText, countWord, totalWords);
        }
    }
    SetWindowTextA(textArea, reader->listText);
    return 1;
}
