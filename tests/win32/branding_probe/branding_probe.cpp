// Prints what Windows reads of an executable's resources, one "key value" line each:
//   size S              string 1 as LoadStringA gives it
//   fixed FILE PRODUCT  the fixed versions through GetFileVersionInfoA and VerQueryValueA
//   translation LLLLCCCC
//   string KEY=VALUE    each KEY named after the path, from the translation's string table
//                       (the value converted from the ANSI code page to UTF-8)
//   group N             the number of images in icon group 113
//   image ID W H BITS BYTES LOADS   one per group entry; LOADS is 1 when the platform makes
//                       an icon of the image resource
//   pick ID             the image the platform picks from the group for 32 x 32 pixels
//   manifest TEXT       manifest resource 1 with line feeds as \n
//   missing WHAT error=N  for anything the platform cannot read
// Usage: branding_probe FILE [KEY...]
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

static const int SIZE_BUFFER_SIZE = 6;
static const WORD ICON_GROUP_ID = 113;
static const WORD MANIFEST_ID = 1;
static const int UTF8_BUFFER_SIZE = 4096;
static const DWORD ICON_FORMAT_VERSION = 0x00030000;
static const int PICK_SIZE = 32;

#pragma pack(push, 2)
struct GroupEntry {
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInResource;
    WORD id;
};
#pragma pack(pop)

static std::string Utf8OfAnsi(const char* text) {
    wchar_t wide[UTF8_BUFFER_SIZE];
    char utf8[UTF8_BUFFER_SIZE];
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, UTF8_BUFFER_SIZE) == 0 ||
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, UTF8_BUFFER_SIZE, NULL, NULL) == 0) {
        return "?";
    }
    return utf8;
}

static std::string VersionText(DWORD high, DWORD low) {
    char text[64];
    snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", high >> 16, high & 0xFFFF, low >> 16,
             low & 0xFFFF);
    return text;
}

static void PrintVersion(const char* path, int keyCount, char** keys) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    std::vector<char> info(size ? size : 1);
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, info.data())) {
        printf("missing version error=%lu\n", GetLastError());
        return;
    }
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    if (VerQueryValueA(info.data(), "\\", (void**)&fixed, &length) && length >= sizeof *fixed) {
        printf("fixed %s %s\n", VersionText(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str(),
               VersionText(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
    }
    WORD* pair = NULL;
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", (void**)&pair, &length) ||
        length < 4) {
        printf("missing translation\n");
        return;
    }
    char table[16];
    snprintf(table, sizeof table, "%04x%04x", pair[0], pair[1]);
    printf("translation %s\n", table);
    for (int i = 0; i < keyCount; ++i) {
        std::string query = std::string("\\StringFileInfo\\") + table + "\\" + keys[i];
        char* value = NULL;
        if (VerQueryValueA(info.data(), query.c_str(), (void**)&value, &length)) {
            printf("string %s=%s\n", keys[i], Utf8OfAnsi(value).c_str());
        } else {
            printf("missing string %s\n", keys[i]);
        }
    }
}

static const BYTE* ResourceData(HMODULE module, LPCSTR type, WORD id, DWORD* size) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (found == NULL) {
        return NULL;
    }
    *size = SizeofResource(module, found);
    return (const BYTE*)LockResource(LoadResource(module, found));
}

static void PrintIcons(HMODULE module) {
    DWORD size = 0;
    const BYTE* group = ResourceData(module, RT_GROUP_ICON, ICON_GROUP_ID, &size);
    if (group == NULL || size < 6) {
        printf("missing group error=%lu\n", GetLastError());
        return;
    }
    WORD count = *(const WORD*)(group + 4);
    printf("group %u\n", count);
    for (WORD i = 0; i < count && 6 + (i + 1) * sizeof(GroupEntry) <= size; ++i) {
        GroupEntry entry;
        memcpy(&entry, group + 6 + i * sizeof entry, sizeof entry);
        DWORD imageSize = 0;
        const BYTE* image = ResourceData(module, RT_ICON, entry.id, &imageSize);
        HICON icon = image ? CreateIconFromResourceEx((BYTE*)image, imageSize, TRUE,
                                                      ICON_FORMAT_VERSION, 0, 0, 0)
                           : NULL;
        printf("image %u %u %u %u %lu %d\n", entry.id, entry.width, entry.height, entry.bitCount,
               image ? imageSize : 0, icon != NULL);
        if (icon) {
            DestroyIcon(icon);
        }
    }
    int pick = LookupIconIdFromDirectoryEx((BYTE*)group, TRUE, PICK_SIZE, PICK_SIZE, 0);
    printf("pick %d\n", pick);
}

static void PrintManifest(HMODULE module) {
    DWORD size = 0;
    const BYTE* manifest = ResourceData(module, MAKEINTRESOURCEA(24), MANIFEST_ID, &size);
    if (manifest == NULL) {
        printf("missing manifest error=%lu\n", GetLastError());
        return;
    }
    std::string text;
    for (DWORD i = 0; i < size; ++i) {
        if (manifest[i] == '\n') {
            text += "\\n";
        } else if (manifest[i] != '\r') {
            text += (char)manifest[i];
        }
    }
    printf("manifest %s\n", text.c_str());
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: branding_probe FILE [KEY...]\n");
        return 2;
    }
    HMODULE module = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (module == NULL) {
        printf("missing module error=%lu\n", GetLastError());
        return 1;
    }
    char size[SIZE_BUFFER_SIZE] = {};
    LoadStringA(module, 1, size, sizeof size);
    printf("size %s\n", size);
    PrintVersion(argv[1], argc - 2, argv + 2);
    PrintIcons(module);
    PrintManifest(module);
    FreeLibrary(module);
    return 0;
}
