// The ANSI code pages the fuzz targets check names in, picked by one input byte: every page
// the name rules treat apart (double-byte pages, pages with and without superscript digits)
// and a few they treat like any other.
#pragma once

#include <stdint.h>

const uint32_t FUZZ_CODE_PAGES[] = {1252, 932,  936,  949,  950,  1250, 1251, 1253,
                                    1254, 1255, 1256, 1257, 1258, 437,  874,  65001};
const uint32_t FUZZ_CODE_PAGE_COUNT = sizeof FUZZ_CODE_PAGES / sizeof FUZZ_CODE_PAGES[0];

inline uint32_t PickCodePage(unsigned char selector) {
    return FUZZ_CODE_PAGES[selector % FUZZ_CODE_PAGE_COUNT];
}

// 1 when the code page has two-byte characters whose second byte may be any ASCII byte.
inline int IsDoubleByteCodePage(uint32_t codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}
