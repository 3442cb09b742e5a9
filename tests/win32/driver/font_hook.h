// What the UI driver and its window hook (font_hook.cpp) agree on: the hook's library and
// entry point, the query message and the property that carries the answer.
#pragma once

#include <windows.h>

#define FONT_HOOK_LIBRARY L"font_hook.dll"
#define FONT_HOOK_ENTRY "FontQueryHook"
#define FONT_QUERY_MESSAGE L"UiDriverFontQuery"
#define FONT_FACE_PROPERTY L"UiDriverFontFace"
// Answers for a control without a font of its own, and for an unreadable font.
#define FONT_FACE_SYSTEM L"(system font)"
#define FONT_FACE_NONE L"(unreadable font)"
