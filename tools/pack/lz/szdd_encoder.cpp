// SZDD compression with an optimal parse: every literal costs 9 bits and every match 17, so
// the shortest path over the longest match at each position and its shorter prefixes gives
// the smallest stream. Binary search trees find the matches; items go out in groups of eight.
#include "szdd_encoder.h"

#include <algorithm>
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
const uint32_t LITERAL_BITS = 9;
const uint32_t MATCH_BITS = 17;
const uint32_t UNREACHED = UINT32_MAX;

// A chunk's text: the window before the chunk, the chunk, and beyond it the part of the next
// chunk that its parse runs on into, plus the bytes that the matches of that part may reach.
// The match lengths are compared eight bytes at a time, so the text carries a tail that
// such a comparison may read past the last byte.
const size_t INPUT_CHUNK_SIZE = 512 * 1024;
const size_t PARSE_OVERLAP = 4096;
const size_t TEXT_BUFFER_SIZE = WINDOW_SIZE + INPUT_CHUNK_SIZE + PARSE_OVERLAP + MAX_MATCH;
const size_t COMPARE_TAIL = 24;
const size_t OUTPUT_BUFFER_SIZE = 64 * 1024;

const unsigned HASH_BITS = 16;
const size_t HASH_SIZE = (size_t)1 << HASH_BITS;
const int64_t NO_POSITION = -1;

// Stream positions count the window's initial blanks first: position p < 4096 is a blank,
// position 4096 + k is input byte k, and position p sits in slot (p - 16) mod 4096. The text
// of chunk n starts at stream position n * INPUT_CHUNK_SIZE, its window, so the chunk's first
// byte is always at text index WINDOW_SIZE.
const int64_t FIRST_INPUT_POSITION = WINDOW_SIZE;
const size_t CHUNK_FIRST_INDEX = WINDOW_SIZE;

// What a thread keeps from one chunk to the next, so that none allocates or clears them
// again: the search trees and the parse's costs. The trees hold positions of a count of its
// own that grows by a window more than each chunk's text, so every position left from an
// earlier chunk lies beyond the reach of a match and is taken for an empty branch.
struct ParseTables {
    std::vector<int64_t> treeRoot;
    std::vector<int64_t> tree;
    std::vector<uint32_t> cost;
    std::vector<unsigned char> arrivingLength;
    int64_t nextBase = 0;
};

ParseTables* ThreadTables() {
    thread_local ParseTables tables;
    if (tables.treeRoot.empty()) {
        tables.treeRoot.assign(HASH_SIZE, NO_POSITION);
        tables.tree.assign(2 * WINDOW_SIZE, NO_POSITION);
        tables.cost.assign(TEXT_BUFFER_SIZE + 1, UNREACHED);
        tables.arrivingLength.assign(TEXT_BUFFER_SIZE + 1, 0);
    }
    return &tables;
}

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

size_t TextLength(const SzddChunk& chunk) {
    return chunk.text.size() - COMPARE_TAIL;
}

// Enters index into the search tree of its hash and finds its longest match on the way.
// Each hash has a binary tree of the window's positions, ordered by their next MAX_MATCH
// bytes, with every node newer than the nodes below it: the new position becomes the root,
// the old tree splits into its two subtrees, and the longest match is with a neighbour in
// that order, which the split passes. A node older than the window ends the walk, and all
// below it are older still. A node equal to the new one in all compared bytes is replaced
// by it, as the nearer of the two serves every later search as well. Such a tree is the one
// tree of its positions with both orders, so the window alone decides it: a chunk's search,
// begun by entering the window before it, finds the matches of a search from the start.
void InsertAndMatch(ParseTables* tables, SzddChunk* chunk, int64_t base, size_t index) {
    size_t available = TextLength(*chunk) - index;
    size_t limit = available < MAX_MATCH ? available : MAX_MATCH;
    const unsigned char* here = chunk->text.data() + index;
    int64_t position = base + (int64_t)index;
    size_t hash = HashThreeBytes(here);
    int64_t candidate = tables->treeRoot[hash];
    tables->treeRoot[hash] = position;
    int64_t* smaller = &tables->tree[2 * (size_t)(position & WINDOW_MASK)];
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
        int64_t* children = &tables->tree[2 * (size_t)(candidate & WINDOW_MASK)];
        const unsigned char* there = chunk->text.data() + (candidate - base);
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
    chunk->matchLength[index] = 0;
    if (best >= MIN_MATCH) {
        chunk->matchLength[index] = (unsigned char)best;
        chunk->matchDistance[index] = (uint16_t)bestDistance;
    }
}

// The cheapest cost of every index from start up to end + MAX_MATCH - 1, taking the items
// that start below end. On equal costs the later start wins, which lets the cheapest paths
// to neighbouring indexes meet soon.
void ParseUpTo(ParseTables* tables, const SzddChunk& chunk, size_t start, size_t end) {
    uint32_t* cost = tables->cost.data();
    unsigned char* arriving = tables->arrivingLength.data();
    const unsigned char* matchLength = chunk.matchLength.data();
    size_t last = end + MAX_MATCH - 1;
    if (last > TextLength(chunk)) {
        last = TextLength(chunk);
    }
    for (size_t index = start + 1; index <= last; ++index) {
        cost[index] = UNREACHED;
    }
    cost[start] = 0;
    for (size_t index = start; index < end; ++index) {
        uint32_t base = cost[index];
        if (base + LITERAL_BITS <= cost[index + 1]) {
            cost[index + 1] = base + LITERAL_BITS;
            arriving[index + 1] = 1;
        }
        size_t length = matchLength[index];
        uint32_t reached = base + MATCH_BITS;
        for (size_t take = MIN_MATCH; take <= length; ++take) {
            if (reached <= cost[index + take]) {
                cost[index + take] = reached;
                arriving[index + take] = (unsigned char)take;
            }
        }
    }
}

// Where the cheapest path to the input's end is already known while the parse stands at
// end: every path on from here passes one of the indexes end .. end + MAX_MATCH - 1, and
// the point where the cheapest paths to all of them meet lies on the cheapest path of the
// whole input. Should they meet before earliest, the cheapest of them is taken instead.
size_t FindCommitPoint(const ParseTables* tables, const SzddChunk& chunk, size_t end,
                       size_t earliest) {
    const uint32_t* cost = tables->cost.data();
    size_t ends[MAX_MATCH];
    size_t count = 0;
    size_t cheapest = end;
    for (size_t index = end; index < end + MAX_MATCH && index <= TextLength(chunk); ++index) {
        if (cost[index] != UNREACHED) {
            ends[count++] = index;
            if (cost[index] < cost[cheapest]) {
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
                ends[i] -= tables->arrivingLength[latest];
            }
        }
    }
    return ends[0] < earliest ? cheapest : ends[0];
}

// The chunk's cheapest path from start: to the input's end when the text holds it, else to
// the point in the part of the next chunk where the cheapest paths to all later points meet.
void ParsePath(ParseTables* tables, SzddChunk* chunk, size_t start) {
    size_t length = TextLength(*chunk);
    size_t target = length;
    if (chunk->last) {
        ParseUpTo(tables, *chunk, start, length);
    } else {
        size_t end = length - (MAX_MATCH - 1);
        ParseUpTo(tables, *chunk, start, end);
        // The next chunk's text begins a window before its first byte.
        target = FindCommitPoint(tables, *chunk, end, end - PARSE_OVERLAP - WINDOW_SIZE);
    }
    chunk->items.clear();
    for (size_t index = target; index > start; index -= tables->arrivingLength[index]) {
        chunk->items.push_back(tables->arrivingLength[index]);
    }
    std::reverse(chunk->items.begin(), chunk->items.end());
    chunk->parseStart = start;
    chunk->parseEnd = target;
}

void FlushPending(SzddStream* stream) {
    if (stream->pending.empty()) {
        return;
    }
    if (stream->sink != nullptr) {
        stream->sink(stream->sinkContext, stream->pending.data(), stream->pending.size());
    } else if (std::fwrite(stream->pending.data(), 1, stream->pending.size(), stream->output) !=
               stream->pending.size()) {
        FailWithSystemError("cannot write the compressed form of " + Quote(stream->sourceName));
    }
    stream->pending.clear();
}

void Emit(SzddStream* stream, const unsigned char* bytes, size_t count) {
    stream->pending.insert(stream->pending.end(), bytes, bytes + count);
    stream->written += count;
    if (stream->pending.size() >= OUTPUT_BUFFER_SIZE) {
        FlushPending(stream);
    }
}

void FlushGroup(SzddStream* stream) {
    if (stream->groupItems == 0) {
        return;
    }
    Emit(stream, stream->group, stream->groupLength);
    stream->group[0] = 0;
    stream->groupLength = 1;
    stream->groupItems = 0;
}

// Writes the held chunk's items from where it stands up to the text index until.
void EmitHeldUpTo(SzddStream* stream, size_t until) {
    const SzddChunk& held = stream->held;
    size_t item = stream->heldItem;
    size_t index = stream->heldNode;
    while (index < until) {
        size_t length = held.items[item++];
        if (length == 1) {
            stream->group[0] |= (unsigned char)(1u << stream->groupItems);
            stream->group[stream->groupLength++] = held.text[index];
        } else {
            int64_t source = held.textStart + (int64_t)index - held.matchDistance[index];
            int64_t slot = MapToSlot(source);
            stream->group[stream->groupLength++] = (unsigned char)(slot & 0xFF);
            stream->group[stream->groupLength++] =
                (unsigned char)(((slot >> 4) & 0xF0) | (int64_t)(length - MIN_MATCH));
        }
        stream->groupItems += 1;
        if (stream->groupItems == ITEMS_PER_GROUP) {
            FlushGroup(stream);
        }
        index += length;
    }
    stream->heldItem = item;
    stream->heldNode = index;
}

// The first index, at or after the next chunk's start, that the held chunk's path and the
// next chunk's path both pass, within what the held path covers; offset turns the next
// chunk's indexes into the held one's.
bool FindJoin(const SzddStream& stream, const SzddChunk& next, size_t offset, size_t* join) {
    const SzddChunk& held = stream.held;
    size_t heldItem = stream.heldItem;
    size_t heldIndex = stream.heldNode;
    size_t nextItem = 0;
    size_t nextIndex = next.parseStart + offset;
    for (;;) {
        if (heldIndex == nextIndex) {
            *join = heldIndex;
            return true;
        }
        if (heldIndex < nextIndex) {
            if (heldItem == held.items.size()) {
                return false;
            }
            heldIndex += held.items[heldItem++];
        } else {
            if (nextItem == next.items.size() || nextIndex > held.parseEnd) {
                return false;
            }
            nextIndex += next.items[nextItem++];
        }
    }
}

void ReadInput(FILE* input, unsigned char* into, size_t count, const std::string& sourceName) {
    size_t got = std::fread(into, 1, count, input);
    if (got != count) {
        if (std::ferror(input)) {
            FailWithSystemError("cannot read " + Quote(sourceName));
        }
        Fail(Quote(sourceName) + " became shorter while it was being read");
    }
}

} // namespace

size_t CountSzddChunks(uint64_t size) {
    return size == 0 ? 1 : (size_t)((size + INPUT_CHUNK_SIZE - 1) / INPUT_CHUNK_SIZE);
}

void StartSzddChunk(uint64_t size, size_t index, SzddChunk* chunk, uint64_t* from, size_t* count,
                    unsigned char** into) {
    uint64_t chunkFrom = (uint64_t)index * INPUT_CHUNK_SIZE;
    uint64_t chunkTo = chunkFrom + INPUT_CHUNK_SIZE < size ? chunkFrom + INPUT_CHUNK_SIZE : size;
    uint64_t readTo = chunkTo + PARSE_OVERLAP + MAX_MATCH - 1;
    if (readTo >= size) {
        readTo = size;
    }
    chunk->last = readTo == size;
    chunk->textStart = (int64_t)chunkFrom;
    size_t length = WINDOW_SIZE + (size_t)(readTo - chunkFrom);
    chunk->text.resize(length + COMPARE_TAIL);
    std::memset(chunk->text.data() + length, 0, COMPARE_TAIL);
    if (index == 0) {
        std::memset(chunk->text.data(), WINDOW_FILL, WINDOW_SIZE);
        *from = 0;
        *into = chunk->text.data() + WINDOW_SIZE;
    } else {
        *from = chunkFrom - WINDOW_SIZE;
        *into = chunk->text.data();
    }
    *count = (size_t)(readTo - *from);
}

uint64_t CountSzddChunkInput(uint64_t size, size_t index) {
    uint64_t chunkFrom = (uint64_t)index * INPUT_CHUNK_SIZE;
    if (chunkFrom >= size) {
        return 0;
    }
    return size - chunkFrom < INPUT_CHUNK_SIZE ? size - chunkFrom : INPUT_CHUNK_SIZE;
}

void ParseSzddChunk(SzddChunk* chunk) {
    ParseTables* tables = ThreadTables();
    size_t length = TextLength(*chunk);
    int64_t base = tables->nextBase;
    tables->nextBase += (int64_t)length + WINDOW_SIZE;
    chunk->matchLength.resize(length);
    chunk->matchDistance.resize(length);
    // The window's positions only enter the trees; the matches of the last MAX_MATCH - 1
    // indexes may grow with the next chunk's bytes and are not needed.
    size_t searchEnd = chunk->last ? length : length - (MAX_MATCH - 1);
    size_t first = 0;
    if (chunk->textStart == 0) {
        // Each of the initial blanks followed by MAX_MATCH - 1 more replaces the one before
        // it in their tree, which ends as the last of them alone.
        size_t lastBlank = WINDOW_SIZE - MAX_MATCH;
        int64_t position = base + (int64_t)lastBlank;
        tables->treeRoot[HashThreeBytes(chunk->text.data())] = position;
        tables->tree[2 * (size_t)(position & WINDOW_MASK)] = NO_POSITION;
        tables->tree[2 * (size_t)(position & WINDOW_MASK) + 1] = NO_POSITION;
        first = lastBlank + 1;
    }
    for (size_t index = first; index < searchEnd; ++index) {
        if (index + MIN_MATCH <= length) {
            InsertAndMatch(tables, chunk, base, index);
        } else {
            chunk->matchLength[index] = 0;
        }
    }
    ParsePath(tables, chunk, CHUNK_FIRST_INDEX);
}

namespace {

void StartStream(SzddStream* stream, FILE* output, SzddSink sink, void* context, uint64_t size,
                 const std::string& sourceName) {
    stream->output = output;
    stream->sink = sink;
    stream->sinkContext = context;
    stream->sourceName = sourceName;
    stream->pending.clear();
    stream->pending.reserve(OUTPUT_BUFFER_SIZE + sizeof stream->group);
    stream->written = 0;
    stream->group[0] = 0;
    stream->groupLength = 1;
    stream->groupItems = 0;
    stream->holding = false;
    unsigned char header[SZDD_HEADER_SIZE] = {0};
    std::memcpy(header, SZDD_MAGIC, sizeof SZDD_MAGIC);
    header[SZDD_OFFSET_METHOD] = SZDD_METHOD;
    header[SZDD_OFFSET_LAST_CHARACTER] = 0;
    WriteUint32(header + SZDD_SIZE_OFFSET, (uint32_t)size);
    Emit(stream, header, sizeof header);
}

} // namespace

void StartSzddStream(SzddStream* stream, FILE* output, uint64_t size,
                     const std::string& sourceName) {
    StartStream(stream, output, nullptr, nullptr, size, sourceName);
}

void StartSzddStreamToSink(SzddStream* stream, SzddSink sink, void* context, uint64_t size,
                           const std::string& sourceName) {
    StartStream(stream, nullptr, sink, context, size, sourceName);
}

// The next chunk's path begins at its first byte, the held one's runs on past it, and both
// are cheapest paths of the same matches: from any index they share, the held path written
// up to there and the next one from there make a cheapest path of the whole input, since the
// held path up to its end is a part of one. Should the two not meet (in a run of one byte,
// paths from different starts may stay apart), the next chunk is parsed again from where the
// held path passes its first byte.
void AppendSzddChunk(SzddStream* stream, SzddChunk* chunk) {
    if (!stream->holding) {
        stream->held = std::move(*chunk);
        stream->heldItem = 0;
        stream->heldNode = stream->held.parseStart;
        stream->holding = true;
        return;
    }
    size_t offset = (size_t)(chunk->textStart - stream->held.textStart);
    size_t border = offset + chunk->parseStart;
    const SzddChunk& held = stream->held;
    while (stream->heldItem < held.items.size() &&
           stream->heldNode + held.items[stream->heldItem] <= border) {
        EmitHeldUpTo(stream, stream->heldNode + held.items[stream->heldItem]);
    }
    size_t join = 0;
    if (held.parseEnd < border) {
        // The held path is certain only up to a point in the next chunk's window, where
        // that chunk's own search saw only part of the window: its parse starts there
        // again, over the held chunk's matches up to its first byte.
        join = held.parseEnd;
        for (size_t index = join; index < border; ++index) {
            chunk->matchLength[index - offset] = held.matchLength[index];
            chunk->matchDistance[index - offset] = held.matchDistance[index];
        }
        ParsePath(ThreadTables(), chunk, join - offset);
    } else if (!FindJoin(*stream, *chunk, offset, &join)) {
        join = stream->heldNode;
        if (join < border) {
            join += held.items[stream->heldItem];
        }
        ParsePath(ThreadTables(), chunk, join - offset);
    }
    EmitHeldUpTo(stream, join);
    size_t item = 0;
    size_t index = chunk->parseStart;
    while (index < join - offset) {
        index += chunk->items[item++];
    }
    stream->held = std::move(*chunk);
    stream->heldItem = item;
    stream->heldNode = index;
}

void FinishSzddStream(SzddStream* stream) {
    if (stream->holding) {
        EmitHeldUpTo(stream, stream->held.parseEnd);
        stream->held = SzddChunk();
        stream->holding = false;
    }
    FlushGroup(stream);
    FlushPending(stream);
}

bool EncodeSzdd(FILE* input, uint64_t size, FILE* output, uint64_t limit, uint64_t* written,
                const std::string& sourceName) {
    if (size > MAX_SZDD_INPUT_SIZE) {
        Fail(Quote(sourceName) + " is too large to be compressed");
    }
    SzddStream stream;
    StartSzddStream(&stream, output, size, sourceName);
    // The input is read once: what the next chunk's text shares with this one's is kept.
    std::vector<unsigned char> kept;
    uint64_t keptFrom = 0;
    size_t count = CountSzddChunks(size);
    for (size_t index = 0; index < count; ++index) {
        if (stream.written >= limit) {
            return false;
        }
        SzddChunk chunk;
        uint64_t from = 0;
        size_t length = 0;
        unsigned char* into = nullptr;
        StartSzddChunk(size, index, &chunk, &from, &length, &into);
        size_t reused = 0;
        if (from >= keptFrom && from - keptFrom < kept.size()) {
            reused = kept.size() - (size_t)(from - keptFrom);
            reused = reused < length ? reused : length;
            std::memcpy(into, kept.data() + (from - keptFrom), reused);
        }
        ReadInput(input, into + reused, length - reused, sourceName);
        keptFrom = (uint64_t)(index + 1) * INPUT_CHUNK_SIZE - WINDOW_SIZE;
        kept.clear();
        if (keptFrom < from + length) {
            kept.assign(into + (keptFrom - from), into + length);
        }
        ParseSzddChunk(&chunk);
        AppendSzddChunk(&stream, &chunk);
    }
    if (stream.written >= limit) {
        return false;
    }
    FinishSzddStream(&stream);
    if (stream.written >= limit) {
        return false;
    }
    *written = stream.written;
    return true;
}
