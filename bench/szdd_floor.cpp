// Benchmark helper: the format's floor for one file, the size of its smallest SZDD stream,
// by brute force and independently of the encoder. Each position's longest match is searched
// at every distance up to 4095 (the window starts as 4096 blanks, matches may overlap what
// they produce); a literal costs 9 bits, a match of 3..18 bytes 17 bits; the cheapest path
// gives the size, the 14-byte header included. Usage: szdd-floor FILE (prints the size)
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const size_t WINDOW_SIZE = 4096;
const size_t MAX_DISTANCE = WINDOW_SIZE - 1;
const size_t MIN_MATCH = 3;
const size_t MAX_MATCH = 18;
const uint64_t LITERAL_BITS = 9;
const uint64_t MATCH_BITS = 17;
const uint64_t HEADER_SIZE = 14;

} // namespace

int main(int argc, char** argv) {
    FILE* file = argc == 2 ? std::fopen(argv[1], "rb") : nullptr;
    if (file == nullptr) {
        std::fprintf(stderr, "usage: szdd-floor FILE\n");
        return 2;
    }
    std::vector<unsigned char> text(WINDOW_SIZE, ' ');
    for (int c; (c = std::fgetc(file)) != EOF;) {
        text.push_back((unsigned char)c);
    }
    std::fclose(file);
    size_t end = text.size();
    std::vector<uint64_t> cost(end + 1, UINT64_MAX);
    cost[WINDOW_SIZE] = 0;
    for (size_t i = WINDOW_SIZE; i < end; ++i) {
        if (cost[i] + LITERAL_BITS < cost[i + 1]) {
            cost[i + 1] = cost[i] + LITERAL_BITS;
        }
        size_t limit = end - i < MAX_MATCH ? end - i : MAX_MATCH;
        size_t longest = 0;
        for (size_t distance = 1; distance <= MAX_DISTANCE && longest < limit; ++distance) {
            size_t length = 0;
            while (length < limit && text[i - distance + length] == text[i + length]) {
                ++length;
            }
            longest = length > longest ? length : longest;
        }
        for (size_t length = MIN_MATCH; length <= longest; ++length) {
            if (cost[i] + MATCH_BITS < cost[i + length]) {
                cost[i + length] = cost[i] + MATCH_BITS;
            }
        }
    }
    std::printf("%llu\n", (unsigned long long)(HEADER_SIZE + (cost[end] + 7) / 8));
    return 0;
}
