// What the UI driver and its icon hook (icon_hook.cpp) agree on: the hook's library and entry
// point, the query message and the property that carries the answer, and the fingerprint by
// which an icon of the program is compared with one the driver loads from a file.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#define ICON_HOOK_LIBRARY L"icon_hook.dll"
#define ICON_HOOK_ENTRY "IconQueryHook"
// Sent to a window with ICON_SMALL or ICON_BIG as its first parameter.
#define ICON_QUERY_MESSAGE L"UiDriverIconQuery"
#define ICON_FINGERPRINT_PROPERTY L"UiDriverIconFingerprint"
#define ICON_NONE L"none"
#define ICON_UNREADABLE L"unreadable"

const uint32_t FINGERPRINT_OFFSET_BASIS = 2166136261u;
const uint32_t FINGERPRINT_PRIME = 16777619u;
const int FINGERPRINT_TEXT_SIZE = 64;
const WORD FINGERPRINT_PIXEL_BITS = 32;

// Folds the bitmap's pixels, read as 32-bit top-down rows, into the hash.
inline void HashBitmap(HDC screen, HBITMAP bitmap, uint32_t* hash) {
    BITMAP size;
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof size, &size) == 0) {
        return;
    }
    BITMAPINFO format;
    ZeroMemory(&format, sizeof format);
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size.bmWidth;
    format.bmiHeader.biHeight = -size.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = FINGERPRINT_PIXEL_BITS;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels((size_t)size.bmWidth * (size_t)size.bmHeight);
    GetDIBits(screen, bitmap, 0, (UINT)size.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
    for (uint32_t pixel : pixels) {
        for (int shift = 0; shift < 32; shift += 8) {
            *hash = (*hash ^ ((pixel >> shift) & 0xFF)) * FINGERPRINT_PRIME;
        }
    }
}

// "WIDTHxHEIGHT HASH": the size of the icon's image and a hash of its colour and mask pixels;
// equal for two icons made from the same image, whichever process made them.
inline std::wstring IconFingerprint(HICON icon) {
    if (icon == nullptr) {
        return ICON_NONE;
    }
    ICONINFO info;
    if (!GetIconInfo(icon, &info)) {
        return ICON_UNREADABLE;
    }
    BITMAP size;
    ZeroMemory(&size, sizeof size);
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof size, &size);
    HDC screen = GetDC(nullptr);
    uint32_t hash = FINGERPRINT_OFFSET_BASIS;
    HashBitmap(screen, info.hbmColor, &hash);
    HashBitmap(screen, info.hbmMask, &hash);
    ReleaseDC(nullptr, screen);
    if (info.hbmColor != nullptr) {
        DeleteObject(info.hbmColor);
    }
    DeleteObject(info.hbmMask);
    wchar_t text[FINGERPRINT_TEXT_SIZE];
    swprintf(text, FINGERPRINT_TEXT_SIZE, L"%ldx%ld %08x", size.bmWidth, size.bmHeight, hash);
    return text;
}
