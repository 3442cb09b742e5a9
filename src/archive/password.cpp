// Scrambling, unscrambling and checking the archive password.
#include "password.h"

// Each byte is its block byte XOR the byte before it, the first one XOR the key.
void UnscramblePassword(const unsigned char* block, char* password) {
    unsigned char previous = PASSWORD_SCRAMBLE_KEY;
    for (uint32_t i = 0; i < PASSWORD_BLOCK_SIZE; ++i) {
        previous = previous ^ block[i];
        password[i] = (char)previous;
    }
    password[PASSWORD_BLOCK_SIZE] = 0;
}

void ScramblePassword(const char* password, unsigned char* block) {
    unsigned char plain[PASSWORD_BLOCK_SIZE] = {0};
    for (uint32_t i = 0; i < PASSWORD_BLOCK_SIZE && password[i] != 0; ++i) {
        plain[i] = (unsigned char)password[i];
    }
    block[0] = plain[0] ^ PASSWORD_SCRAMBLE_KEY;
    for (uint32_t i = 1; i < PASSWORD_BLOCK_SIZE; ++i) {
        block[i] = plain[i] ^ plain[i - 1];
    }
}

int CheckPassword(const ArchiveHeader* header, const char* candidate) {
    uint32_t i = 0;
    for (; i < PASSWORD_BLOCK_SIZE; ++i) {
        char c = header->password[i];
        if (c == 0) {
            break;
        }
        if (c != candidate[i]) {
            return 0;
        }
    }
    return candidate[i] == 0 ? 1 : 0;
}
