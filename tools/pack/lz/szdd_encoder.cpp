// SZDD compression with an optimal parse: every literal costs 9 bits and every match 17, so
// the shortest path over the longest match at each position and its shorter prefixes gives
// the smallest stream. Binary search trees find the matches; items go out in groups of eight.
#include "szdd_encoder.h"

#include <cstring>
#include <vector>

#include "archive/little_endian.h"
#include "base/pack_failure.h"

namespace {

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
const uint32_t LITERAL_BITS = 9;
const uint32_t MATCH_BITS = 17;
const uint32_t UNREACHED = UINT32_MAX;

// The text held for searching and parsing: the window behind the parse and a chunk ahead.
// The match lengths are compared eight bytes at a time, so the text carries a tail that
// such a comparison may read past the last byte.
const size_t INPUT_CHUNK_SIZE = 512 * 1024;
const size_t TEXT_BUFFER_SIZE = WINDOW_SIZE + INPUT_CHUNK_SIZE;
const size_t COMPARE_TAIL = 24;
const size_t OUTPUT_BUFFER_SIZE = 64 * 1024;

const unsigned HASH_BITS = 16;
const size_t HASH_SIZE = (size_t)1 << HASH_BITS;
const int64_t NO_POSITION = -1;

// Stream positions count the window's initial blanks first: position p < 4096 is a blank,
// position 4096 + k is input byte k, and position p sits in slot (p - 16) mod 4096.
const int64_t FIRST_INPUT_POSITION = WINDOW_SIZE;

// Per text index: the longest match starting there (0 when none reaches MIN_MATCH) and
// how far back it reads, then the parse's cost to reach the index and the length of the
// item that reaches it on the cheapest path (1 for a literal).
struct Encoder {
    FILE* input;
    uint64_t unread;
    const std::string* sourceName;
    std::vector<unsigned char> text;
    int64_t textBase;
    size_t textFilled;
    size_t searched;
    size_t committed;
    std::vector<int64_t> treeRoot;
    std::vector<int64_t> tree;
    std::vector<unsigned char> matchLength;
    std::vector<uint16_t> matchDistance;
    std::vector<uint32_t> cost;
    std::vector<unsigned char> arrivingLength;
    std::vector<unsigned char> path;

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

uint64_t LoadEight(const unsigned char* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// How many leading bytes of a and b agree, at most limit (which is at most MAX_MATCH).
size_t CommonLength(const unsigned char* a, const unsigned char* b, size_t limit) {
    size_t length = 0;
    while (length < limit) {
        uint64_t difference = LoadEight(a + length) ^ LoadEight(b + length);
        if (difference != 0) {
            length += (size_t)__builtin_ctzll(difference) / 8;
            break;
        }
        length += 8;
    }
    return length < limit ? length : limit;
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

// Slides the text so that a full window stays behind what is still to be searched and
// parsed, together with the matches found there, and fills the room with input.
void RefillText(Encoder* encoder) {
    size_t oldest = encoder->searched < encoder->committed ? encoder->searched : encoder->committed;
    size_t keepFrom = oldest > (size_t)WINDOW_SIZE ? oldest - WINDOW_SIZE : 0;
    size_t kept = encoder->textFilled - keepFrom;
    std::memmove(encoder->text.data(), encoder->text.data() + keepFrom, kept);
    std::memmove(encoder->matchLength.data(), encoder->matchLength.data() + keepFrom, kept);
    std::memmove(encoder->matchDistance.data(), encoder->matchDistance.data() + keepFrom,
                 kept * sizeof(uint16_t));
    encoder->textBase += (int64_t)keepFrom;
    encoder->textFilled = kept;
    encoder->searched -= keepFrom;
    encoder->committed -= keepFrom;
    size_t room = TEXT_BUFFER_SIZE - encoder->textFilled;
    size_t count = encoder->unread < room ? (size_t)encoder->unread : room;
    ReadInput(encoder, encoder->text.data() + encoder->textFilled, count);
    encoder->textFilled += count;
    std::memset(encoder->text.data() + encoder->textFilled, 0, COMPARE_TAIL);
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

// Enters index into the search tree of its hash and finds its longest match on the way.
// Each hash has a binary tree of the window's positions, ordered by their next MAX_MATCH
// bytes, with every node newer than the nodes below it: the new position becomes the root,
// the old tree splits into its two subtrees, and the longest match is with a neighbour in
// that order, which the split passes. A node older than the window ends the walk, and all
// below it are older still. A node equal to the new one in all compared bytes is replaced
// by it, as the nearer of the two serves every later search as well.
void InsertAndMatch(Encoder* encoder, size_t index) {
    size_t available = encoder->textFilled - index;
    size_t limit = available < MAX_MATCH ? available : MAX_MATCH;
    const unsigned char* here = encoder->text.data() + index;
    int64_t position = encoder->textBase + (int64_t)index;
    size_t hash = HashThreeBytes(here);
    int64_t candidate = encoder->treeRoot[hash];
    encoder->treeRoot[hash] = position;
    int64_t* smaller = &encoder->tree[2 * (size_t)(position & WINDOW_MASK)];
    int64_t* larger = smaller + 1;
    size_t smallerLength = 0;
    size_t largerLength = 0;
    size_t best = 0;
    int64_t bestDistance = 0;
    for (;;) {
        if (candidate == NO_POSITION || position - candidate > MAX_DISTANCE) {
            *smaller = NO_POSITION;
            *larger = NO_POSITION;
            break;
        }
        int64_t* children = &encoder->tree[2 * (size_t)(candidate & WINDOW_MASK)];
        const unsigned char* there = encoder->text.data() + (candidate - encoder->textBase);
        size_t known = smallerLength < largerLength ? smallerLength : largerLength;
        size_t length = known + CommonLength(here + known, there + known, limit - known);
        if (length > best) {
            best = length;
            bestDistance = position - candidate;
        }
        if (length == limit) {
            *smaller = children[0];
            *larger = children[1];
            break;
        }
        if (there[length] < here[length]) {
            *smaller = candidate;
            smaller = children + 1;
            candidate = *smaller;
            smallerLength = length;
        } else {
            *larger = candidate;
            larger = children;
            candidate = *larger;
            largerLength = length;
        }
    }
    encoder->matchLength[index] = 0;
    if (best >= MIN_MATCH) {
        encoder->matchLength[index] = (unsigned char)best;
        encoder->matchDistance[index] = (uint16_t)bestDistance;
    }
}

// Finds the matches of every index below end and enters the indexes into the search
// trees; the window's blanks only enter, their matches are never used.
void SearchUpTo(Encoder* encoder, size_t end) {
    for (size_t index = encoder->searched; index < end; ++index) {
        if (index + MIN_MATCH <= encoder->textFilled) {
            InsertAndMatch(encoder, index);
        } else {
            encoder->matchLength[index] = 0;
        }
    }
    encoder->searched = end;
}

// The cheapest cost of every index from the committed one up to end + MAX_MATCH - 1, taking
// the items that start below end. On equal costs the later start wins, which lets the
// cheapest paths to neighbouring indexes meet soon.
void ParseUpTo(Encoder* encoder, size_t end) {
    size_t last = end + MAX_MATCH - 1;
    if (last > encoder->textFilled) {
        last = encoder->textFilled;
    }
    for (size_t index = encoder->committed + 1; index <= last; ++index) {
        encoder->cost[index] = UNREACHED;
    }
    encoder->cost[encoder->committed] = 0;
    for (size_t index = encoder->committed; index < end; ++index) {
        uint32_t base = encoder->cost[index];
        if (base + LITERAL_BITS <= encoder->cost[index + 1]) {
            encoder->cost[index + 1] = base + LITERAL_BITS;
            encoder->arrivingLength[index + 1] = 1;
        }
        size_t length = encoder->matchLength[index];
        for (size_t take = MIN_MATCH; take <= length; ++take) {
            if (base + MATCH_BITS <= encoder->cost[index + take]) {
                encoder->cost[index + take] = base + MATCH_BITS;
                encoder->arrivingLength[index + take] = (unsigned char)take;
            }
        }
    }
}

// Where the cheapest path to the input's end is already known while the parse stands at
// end: every path on from here passes one of the indexes end .. end + MAX_MATCH - 1, and
// the point where the cheapest paths to all of them meet lies on the cheapest path of the
// whole input. Should they meet too far back, the cheapest of them is taken instead.
size_t FindCommitPoint(const Encoder* encoder, size_t end) {
    size_t ends[MAX_MATCH];
    size_t count = 0;
    size_t cheapest = end;
    for (size_t index = end; index < end + MAX_MATCH && index <= encoder->textFilled; ++index) {
        if (encoder->cost[index] != UNREACHED) {
            ends[count++] = index;
            if (encoder->cost[index] < encoder->cost[cheapest]) {
                cheapest = index;
            }
        }
    }
    for (;;) {
        size_t latest = 0;
        bool allEqual = true;
        for (size_t i = 0; i < count; ++i) {
            allEqual = allEqual && ends[i] == ends[0];
            latest = ends[i] > latest ? ends[i] : latest;
        }
        if (allEqual) {
            break;
        }
        for (size_t i = 0; i < count; ++i) {
            if (ends[i] == latest) {
                ends[i] -= encoder->arrivingLength[latest];
            }
        }
    }
    size_t meeting = ends[0];
    if (meeting - encoder->committed < (end - encoder->committed) / 2) {
        return cheapest;
    }
    return meeting;
}

// Writes the items of the cheapest path from the committed index to target.
void EmitPathTo(Encoder* encoder, size_t target) {
    encoder->path.clear();
    for (size_t index = target; index > encoder->committed;
         index -= encoder->arrivingLength[index]) {
        encoder->path.push_back(encoder->arrivingLength[index]);
    }
    size_t index = encoder->committed;
    for (size_t i = encoder->path.size(); i-- > 0;) {
        size_t length = encoder->path[i];
        if (length == 1) {
            EmitLiteral(encoder, encoder->text[index]);
        } else {
            int64_t position = encoder->textBase + (int64_t)index;
            EmitMatch(encoder, position - encoder->matchDistance[index], length);
        }
        index += length;
    }
    encoder->committed = target;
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
    encoder->text.assign(TEXT_BUFFER_SIZE + COMPARE_TAIL, 0);
    std::memset(encoder->text.data(), WINDOW_FILL, WINDOW_SIZE);
    encoder->textBase = 0;
    encoder->textFilled = WINDOW_SIZE;
    encoder->searched = 0;
    encoder->committed = WINDOW_SIZE;
    encoder->treeRoot.assign(HASH_SIZE, NO_POSITION);
    encoder->tree.assign(2 * WINDOW_SIZE, NO_POSITION);
    encoder->matchLength.assign(TEXT_BUFFER_SIZE, 0);
    encoder->matchDistance.assign(TEXT_BUFFER_SIZE, 0);
    encoder->cost.assign(TEXT_BUFFER_SIZE + 1, UNREACHED);
    encoder->arrivingLength.assign(TEXT_BUFFER_SIZE + 1, 0);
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
        if (encoder.unread == 0) {
            // Every match is complete, so the parse runs to the end.
            SearchUpTo(&encoder, encoder.textFilled);
            ParseUpTo(&encoder, encoder.textFilled);
            EmitPathTo(&encoder, encoder.textFilled);
            break;
        }
        // The matches of the last MAX_MATCH - 1 indexes may grow with the next input.
        size_t end = encoder.textFilled - (MAX_MATCH - 1);
        SearchUpTo(&encoder, end);
        ParseUpTo(&encoder, end);
        EmitPathTo(&encoder, FindCommitPoint(&encoder, end));
    }
    FlushGroup(&encoder);
    if (encoder.written >= limit) {
        return false;
    }
    FlushPending(&encoder);
    *written = encoder.written;
    return true;
}
