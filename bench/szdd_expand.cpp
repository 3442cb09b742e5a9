// Benchmark helper: a buffered native SZDD decoder, the yardstick of the stub's compressed
// extraction. Reads each stream whole, expands it in memory and writes the result at once.
// Usage: szdd-expand INPUT OUTPUT [INPUT OUTPUT ...]
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Expands SZDD streams held whole in memory and writes each result with a single call. For each
// input and output pair, main has the file read into one buffer, decodes it into a second and only
// then opens the output; both buffers are reused across pairs. The first failure ends the run, so
// outputs written for earlier pairs stay.
const size_t HEADER_SIZE = 14;
const size_t SIZE_OFFSET = 10;
const unsigned WINDOW_SIZE = 4096;
const unsigned WINDOW_START = WINDOW_SIZE - 16;
const unsigned MIN_MATCH = 3;

bool ReadWhole(const char* path, std::vector<unsigned char>* data) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    data->resize((size_t)size);
    bool ok = std::fread(data->data(), 1, data->size(), file) == data->size();
    std::fclose(file);
    return ok;
}

// Rejects a stream whose header is short or whose output length differs from the size stated in
// the header; after a failure out may hold part of the data.
bool Expand(const std::vector<unsigned char>& in, std::vector<unsigned char>* out) {
    if (in.size() < HEADER_SIZE || std::memcmp(in.data(), "SZDD", 4) != 0) {
        return false;
    }
    size_t expanded = (size_t)in[SIZE_OFFSET] | (size_t)in[SIZE_OFFSET + 1] << 8 |
                      (size_t)in[SIZE_OFFSET + 2] << 16 | (size_t)in[SIZE_OFFSET + 3] << 24;
    out->clear();
    out->reserve(expanded);
    unsigned char window[WINDOW_SIZE];
    // Matches can point at slots not yet written, which must read as blanks.
    std::memset(window, ' ', sizeof window);
    unsigned slot = WINDOW_START;
    size_t position = HEADER_SIZE;
    while (position < in.size()) {
        unsigned flags = in[position++];
        for (int bit = 0; bit < 8 && position < in.size(); ++bit) {
            // Flags are used from the lowest bit up: 1 means a literal byte, 0 a two-byte match.
            if (flags >> bit & 1) {
                unsigned char byte = in[position++];
                out->push_back(byte);
                window[slot] = byte;
                slot = (slot + 1) & (WINDOW_SIZE - 1);
            } else {
                if (position + 1 >= in.size()) {
                    return false;
                }
                // Bytes F0 F2 give source 0xF0 | 0xF00 = 4080, the slot of the first output byte,
                // and length 2 + 3 = 5.
                unsigned source = in[position] | (in[position + 1] & 0xF0u) << 4;
                unsigned length = (in[position + 1] & 0x0Fu) + MIN_MATCH;
                position += 2;
                for (unsigned i = 0; i < length; ++i) {
                    // Copied one byte at a time, because a match may read what it has just
                    // written: a source one slot behind repeats the last byte.
                    unsigned char byte = window[(source + i) & (WINDOW_SIZE - 1)];
                    out->push_back(byte);
                    window[slot] = byte;
                    slot = (slot + 1) & (WINDOW_SIZE - 1);
                }
            }
        }
    }
    return out->size() == expanded;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: szdd-expand INPUT OUTPUT [INPUT OUTPUT ...]\n");
        return 2;
    }
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!ReadWhole(argv[i], &in) || !Expand(in, &out)) {
            std::fprintf(stderr, "szdd-expand: cannot expand %s\n", argv[i]);
            return 1;
        }
        FILE* file = std::fopen(argv[i + 1], "wb");
        if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "szdd-expand: cannot write %s\n", argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
