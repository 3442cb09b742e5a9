// SZDD compression: a greedy LZSS encoder with hash chains over the platform's 4 KiB
// window, writing items in groups of eight behind one flag byte each.
#include "szdd_encoder.h"

#include <cstring>
#include <vector>

#include "archive/little_endian.h"
#include "pack_failure.h"

namespace {

const unsigned char SZDD_METHOD = 'A';
const size_t SZDD_OFFSET_METHOD = 8;
const size_t SZDD_OFFSET_LAST_CHARACTER = 9;

// The decoder's window: 4096 slots, all blanks at the start, the first byte written to
// slot 4096 - 16. A match names the slot where its copy starts.
const int64_t WINDOW_SIZE = 4096;
const int64_t WINDOW_MASK = WINDOW_SIZE - 1;
const int64_t WINDOW_START = WINDOW_SIZE - 16;
const unsigned char WINDOW_FILL = ' ';
// A match may reach back this far at most; one slot short of the window, so the slot a match
// starts reading from is never the slot its first byte overwrites.
const int64_t MAX_DISTANCE = WINDOW_SIZE - 1;

const size_t MIN_MATCH = 3;
const size_t MAX_MATCH = 18;
const size_t ITEMS_PER_GROUP = 8;
const size_t GROUP_BUFFER_SIZE = 1 + 2 * ITEMS_PER_GROUP;

// The text held for searching: the window behind the cursor and a chunk of input ahead.
const size_t INPUT_CHUNK_SIZE = 64 * 1024;
const size_t TEXT_BUFFER_SIZE = WINDOW_SIZE + INPUT_CHUNK_SIZE;
const size_t OUTPUT_BUFFER_SIZE = 64 * 1024;

const unsigned HASH_BITS = 15;
const size_t HASH_SIZE = (size_t)1 << HASH_BITS;
const int MAX_CHAIN_STEPS = 256;
const int64_t NO_POSITION = -1;

// Stream positions count the window's initial blanks first: position p < 4096 is a blank,
// position 4096 + k is input byte k, and position p sits in slot (p - 16) mod 4096.
const int64_t FIRST_INPUT_POSITION = WINDOW_SIZE;

struct Encoder {
    FILE* input;
    uint64_t unread;
    const std::string* sourceName;
    std::vector<unsigned char> text;
    int64_t textBase;
    size_t textFilled;
    size_t cursor;
    int64_t nextToHash;
    std::vector<int64_t> chainHead;
    std::vector<int64_t> chainPrevious;

    unsigned char group[GROUP_BUFFER_SIZE];
    size_t groupLength;
    size_t groupItems;

    FILE* output;
    std::vector<unsigned char> pending;
    uint64_t written;
};

int64_t MapToSlot(int64_t position) {
    return (position - (FIRST_INPUT_POSITION - WINDOW_START)) & WINDOW_MASK;
}

size_t HashThreeBytes(const unsigned char* bytes) {
    uint32_t key = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16);
    return (size_t)((key * 2654435761u) >> (32 - HASH_BITS));
}

void ReadInput(Encoder* encoder, unsigned char* into, size_t count) {
    size_t got = std::fread(into, 1, count, encoder->input);
    if (got != count) {
        if (std::ferror(encoder->input)) {
            FailWithSystemError("cannot read " + Quote(*encoder->sourceName));
        }
        Fail(Quote(*encoder->sourceName) + " became shorter while it was being read");
    }
    encoder->unread -= count;
}

// Keeps at least MAX_MATCH bytes ahead of the cursor while input remains, sliding the text
// so that a full window stays behind it.
void RefillText(Encoder* encoder) {
    if (encoder->textFilled - encoder->cursor >= MAX_MATCH || encoder->unread == 0) {
        return;
    }
    size_t keepFrom = encoder->cursor > (size_t)WINDOW_SIZE ? encoder->cursor - WINDOW_SIZE : 0;
    std::memmove(encoder->text.data(), encoder->text.data() + keepFrom,
                 encoder->textFilled - keepFrom);
    encoder->textBase += (int64_t)keepFrom;
    encoder->cursor -= keepFrom;
    encoder->textFilled -= keepFrom;
    size_t room = TEXT_BUFFER_SIZE - encoder->textFilled;
    size_t count = encoder->unread < room ? (size_t)encoder->unread : room;
    ReadInput(encoder, encoder->text.data() + encoder->textFilled, count);
    encoder->textFilled += count;
}

void FlushPending(Encoder* encoder) {
    if (encoder->pending.empty()) {
        return;
    }
    if (std::fwrite(encoder->pending.data(), 1, encoder->pending.size(), encoder->output) !=
        encoder->pending.size()) {
        FailWithSystemError("cannot write the compressed form of " + Quote(*encoder->sourceName));
    }
    encoder->pending.clear();
}

void Emit(Encoder* encoder, const unsigned char* bytes, size_t count) {
    encoder->pending.insert(encoder->pending.end(), bytes, bytes + count);
    encoder->written += count;
    if (encoder->pending.size() >= OUTPUT_BUFFER_SIZE) {
        FlushPending(encoder);
    }
}

void FlushGroup(Encoder* encoder) {
    if (encoder->groupItems == 0) {
        return;
    }
    Emit(encoder, encoder->group, encoder->groupLength);
    encoder->group[0] = 0;
    encoder->groupLength = 1;
    encoder->groupItems = 0;
}

void FinishItem(Encoder* encoder) {
    encoder->groupItems += 1;
    if (encoder->groupItems == ITEMS_PER_GROUP) {
        FlushGroup(encoder);
    }
}

void EmitLiteral(Encoder* encoder, unsigned char byte) {
    encoder->group[0] |= (unsigned char)(1u << encoder->groupItems);
    encoder->group[encoder->groupLength++] = byte;
    FinishItem(encoder);
}

void EmitMatch(Encoder* encoder, int64_t sourcePosition, size_t length) {
    int64_t slot = MapToSlot(sourcePosition);
    encoder->group[encoder->groupLength++] = (unsigned char)(slot & 0xFF);
    encoder->group[encoder->groupLength++] =
        (unsigned char)(((slot >> 4) & 0xF0) | (int64_t)(length - MIN_MATCH));
    FinishItem(encoder);
}

// Enters every position before the cursor whose three bytes are known into the chains.
void HashUpToCursor(Encoder* encoder) {
    int64_t cursorPosition = encoder->textBase + (int64_t)encoder->cursor;
    for (int64_t position = encoder->nextToHash; position < cursorPosition; ++position) {
        size_t index = (size_t)(position - encoder->textBase);
        if (index + MIN_MATCH > encoder->textFilled) {
            break;
        }
        size_t hash = HashThreeBytes(encoder->text.data() + index);
        encoder->chainPrevious[(size_t)(position & WINDOW_MASK)] = encoder->chainHead[hash];
        encoder->chainHead[hash] = position;
    }
    encoder->nextToHash = cursorPosition;
}

// The longest match for the bytes at the cursor; its length, 0 when none reaches MIN_MATCH.
size_t FindMatch(const Encoder* encoder, int64_t* sourcePosition) {
    size_t available = encoder->textFilled - encoder->cursor;
    size_t longest = available < MAX_MATCH ? available : MAX_MATCH;
    if (longest < MIN_MATCH) {
        return 0;
    }
    const unsigned char* here = encoder->text.data() + encoder->cursor;
    int64_t cursorPosition = encoder->textBase + (int64_t)encoder->cursor;
    int64_t candidate = encoder->chainHead[HashThreeBytes(here)];
    size_t best = 0;
    for (int step = 0; step < MAX_CHAIN_STEPS && candidate != NO_POSITION; ++step) {
        if (cursorPosition - candidate > MAX_DISTANCE) {
            break;
        }
        const unsigned char* there = encoder->text.data() + (candidate - encoder->textBase);
        size_t length = 0;
        while (length < longest && there[length] == here[length]) {
            ++length;
        }
        if (length > best) {
            best = length;
            *sourcePosition = candidate;
            if (best == longest) {
                break;
            }
        }
        int64_t previous = encoder->chainPrevious[(size_t)(candidate & WINDOW_MASK)];
        if (previous >= candidate) {
            break;
        }
        candidate = previous;
    }
    return best >= MIN_MATCH ? best : 0;
}

void WriteHeader(Encoder* encoder, uint64_t size) {
    unsigned char header[SZDD_HEADER_SIZE] = {0};
    std::memcpy(header, SZDD_MAGIC, sizeof SZDD_MAGIC);
    header[SZDD_OFFSET_METHOD] = SZDD_METHOD;
    header[SZDD_OFFSET_LAST_CHARACTER] = 0;
    WriteUint32(header + SZDD_SIZE_OFFSET, (uint32_t)size);
    Emit(encoder, header, sizeof header);
}

void StartEncoder(Encoder* encoder) {
    encoder->text.assign(TEXT_BUFFER_SIZE, 0);
    std::memset(encoder->text.data(), WINDOW_FILL, WINDOW_SIZE);
    encoder->textBase = 0;
    encoder->textFilled = WINDOW_SIZE;
    encoder->cursor = WINDOW_SIZE;
    encoder->nextToHash = 0;
    encoder->chainHead.assign(HASH_SIZE, NO_POSITION);
    encoder->chainPrevious.assign(WINDOW_SIZE, NO_POSITION);
    encoder->group[0] = 0;
    encoder->groupLength = 1;
    encoder->groupItems = 0;
    encoder->written = 0;
}

} // namespace

bool EncodeSzdd(FILE* input, uint64_t size, FILE* output, uint64_t limit, uint64_t* written,
                const std::string& sourceName) {
    if (size > MAX_SZDD_INPUT_SIZE) {
        Fail(Quote(sourceName) + " is too large to be compressed");
    }
    Encoder encoder;
    encoder.input = input;
    encoder.unread = size;
    encoder.sourceName = &sourceName;
    encoder.output = output;
    StartEncoder(&encoder);
    WriteHeader(&encoder, size);
    for (;;) {
        if (encoder.written >= limit) {
            return false;
        }
        RefillText(&encoder);
        if (encoder.cursor == encoder.textFilled) {
            break;
        }
        HashUpToCursor(&encoder);
        int64_t source = 0;
        size_t length = FindMatch(&encoder, &source);
        if (length == 0) {
            EmitLiteral(&encoder, encoder.text[encoder.cursor]);
            length = 1;
        } else {
            EmitMatch(&encoder, source, length);
        }
        encoder.cursor += length;
    }
    FlushGroup(&encoder);
    if (encoder.written >= limit) {
        return false;
    }
    FlushPending(&encoder);
    *written = encoder.written;
    return true;
}
