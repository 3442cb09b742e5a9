// Reading an icon file and writing the icon group resource.
#include "ico_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "archive/little_endian.h"
#include "base/file_handle.h"
#include "base/pack_failure.h"

namespace {

const size_t ICON_DIRECTORY_SIZE = 6;
const size_t FILE_ENTRY_SIZE = 16;
// An entry here ends in a two-byte resource id where the file's entry has a four-byte offset; the
// twelve bytes before are laid out alike.
const size_t GROUP_ENTRY_SIZE = 14;
const uint16_t ICON_TYPE = 1;
// Far above anything a stub of at most 99,999 bytes can hold, so reading stops early.
const size_t MAX_ICON_FILE_SIZE = 16 * 1024 * 1024;
const size_t READ_CHUNK_SIZE = 64 * 1024;
const size_t BITMAP_HEADER_SIZE = 40;
const size_t BITMAP_WIDTH = 4;
const size_t BITMAP_HEIGHT = 8;
const size_t BITMAP_PLANES = 12;
const size_t BITMAP_BIT_COUNT = 14;
const size_t BITMAP_COMPRESSION = 16;
const size_t BITMAP_COLOURS_USED = 32;
const uint32_t BITMAP_UNCOMPRESSED = 0;
const size_t PALETTE_ENTRY_SIZE = 4;
const uint16_t MAX_PALETTE_BITS = 8;
const uint16_t BITMAP_DEPTHS[] = {1, 4, 8, 16, 24, 32};
// Rows of a bitmap, the colour image and the mask, are padded to 32 bits.
const uint64_t ROW_ALIGNMENT_BITS = 32;
const unsigned char PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The signature (8), the first chunk's length (4), type (4), data (13) and check value (4). IsPng
// demands this many bytes, so CheckPng and FillDepth can read at the offsets below without testing
// the size.
const size_t PNG_HEADER_SIZE = 33;
const size_t PNG_FIRST_CHUNK_LENGTH = 8;
const size_t PNG_FIRST_CHUNK_TYPE = 12;
const uint32_t PNG_IHDR_LENGTH = 13;
const size_t PNG_WIDTH = 16;
const size_t PNG_HEIGHT = 20;
const size_t PNG_BIT_DEPTH = 24;
const size_t PNG_COLOUR_TYPE = 25;
// Samples per pixel, indexed by the PNG colour type from 0 to 6; types 1 and 5 do not exist and
// hold 0.
const unsigned PNG_CHANNELS[] = {1, 0, 3, 1, 2, 0, 4};
// A directory entry holds width and height in a byte each, 0 standing for 256.
const uint32_t ENTRY_SIZE_ZERO = 256;

// The file read in chunks, so that memory follows its size rather than the limit.
std::vector<unsigned char> ReadSmallFile(const std::string& path) {
    FileHandle file = OpenForReading(path);
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> chunk(READ_CHUNK_SIZE);
    size_t got = 0;
    // fread returns zero at the end of the file and on an error alike; ferror after the loop tells
    // the two apart.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
        // Tested after each chunk, so bytes grows past the limit by at most one chunk.
        if (bytes.size() > MAX_ICON_FILE_SIZE) {
            Fail("the icon " + Quote(path) + " is more than " + std::to_string(MAX_ICON_FILE_SIZE) +
                 " bytes long; a stub holds at most 99999 " + "bytes");
        }
    }
    if (std::ferror(file.get())) {
        FailWithSystemError("cannot read the icon " + Quote(path));
    }
    return bytes;
}

// PNG stores its numbers with the highest byte first, unlike the icon directory and the bitmap
// header, so ReadUint32 does not serve here.
uint32_t ReadBigEndian32(const unsigned char* bytes) {
    return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
}

uint32_t EntrySize(uint8_t stored) {
    return stored == 0 ? ENTRY_SIZE_ZERO : stored;
}

// A PNG image's header chunk must give the size its directory entry gives, or Windows
// would show the image at the wrong size or not at all.
void CheckPng(const IconImage& image, const std::string& imageName) {
    const unsigned char* data = image.data.data();
    if (ReadBigEndian32(data + PNG_FIRST_CHUNK_LENGTH) != PNG_IHDR_LENGTH ||
        std::memcmp(data + PNG_FIRST_CHUNK_TYPE, "IHDR", 4) != 0) {
        Fail(imageName + " is a PNG that does not start with its header chunk");
    }
    uint32_t width = ReadBigEndian32(data + PNG_WIDTH);
    uint32_t height = ReadBigEndian32(data + PNG_HEIGHT);
    if (width != EntrySize(image.width) || height != EntrySize(image.height)) {
        Fail(imageName + " is a PNG of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels, but the icon's directory gives " + std::to_string(EntrySize(image.width)) +
             " x " + std::to_string(EntrySize(image.height)));
    }
}

// Rounds a row up to whole 32-bit units. A mask row of 48 pixels has 48 bits: (48 + 31) / 32 = 2
// units, which is 8 bytes.
uint64_t RowBytes(uint64_t width, uint64_t bits) {
    return (width * bits + ROW_ALIGNMENT_BITS - 1) / ROW_ALIGNMENT_BITS * (ROW_ALIGNMENT_BITS / 8);
}

// A bitmap image is its header, its palette, the colour rows and the mask rows, its height
// counting both; all of it must lie within the image's bytes and fit the directory entry.
void CheckBitmap(const IconImage& image, const std::string& imageName) {
    // ParseIconFile has made sure that the 40 header bytes are present, so the fields are read
    // without a size test.
    const unsigned char* data = image.data.data();
    int32_t width = (int32_t)ReadUint32(data + BITMAP_WIDTH);
    int32_t height = (int32_t)ReadUint32(data + BITMAP_HEIGHT);
    uint16_t planes = ReadUint16(data + BITMAP_PLANES);
    uint16_t bits = ReadUint16(data + BITMAP_BIT_COUNT);
    uint32_t compression = ReadUint32(data + BITMAP_COMPRESSION);
    uint32_t coloursUsed = ReadUint32(data + BITMAP_COLOURS_USED);
    bool knownDepth = std::find(std::begin(BITMAP_DEPTHS), std::end(BITMAP_DEPTHS), bits) !=
                      std::end(BITMAP_DEPTHS);
    if (planes != 1 || !knownDepth || compression != BITMAP_UNCOMPRESSED) {
        Fail(imageName + " is a bitmap with " + std::to_string(planes) + " planes of " +
             std::to_string(bits) + " bits and compression " + std::to_string(compression) +
             "; an icon bitmap has one uncompressed plane of 1, 4, 8, 16, 24 or 32 bits");
    }
    // The directory's sizes run from 1 to 256, so a zero or negative size in the header is refused
    // here, and the conversions to unsigned below keep the values. A 32 x 32 image must give a
    // height of 64.
    if (width != (int32_t)EntrySize(image.width) ||
        height != 2 * (int32_t)EntrySize(image.height)) {
        Fail(imageName + " is a bitmap of " + std::to_string(width) + " x " +
             std::to_string(height) + " pixels, but the icon's directory gives " +
             std::to_string(EntrySize(image.width)) + " x " +
             std::to_string(EntrySize(image.height)) + " (the bitmap's height counts its mask)");
    }
    // A colour count of zero stands for the full palette of the depth, such as 16 entries for 4
    // bits. Images deeper than 8 bits add no palette to the sum.
    uint64_t palette = 0;
    if (bits <= MAX_PALETTE_BITS) {
        palette = coloursUsed != 0 ? coloursUsed : (uint64_t)1 << bits;
    }
    uint64_t rows = (uint64_t)height / 2;
    // A 32 x 32 image of 4 bits needs 40 + 16 * 4 + 32 * (16 + 4) = 744 bytes. The sum is taken in
    // 64 bits, because the header can claim nearly 2^32 palette entries. Bytes beyond the needed
    // ones are accepted.
    uint64_t needed = BITMAP_HEADER_SIZE + palette * PALETTE_ENTRY_SIZE +
                      rows * (RowBytes((uint64_t)width, bits) + RowBytes((uint64_t)width, 1));
    if (needed > image.data.size()) {
        Fail(imageName + " is a bitmap whose header asks for " + std::to_string(needed) +
             " bytes, but the image holds " + std::to_string(image.data.size()));
    }
}

bool IsPng(const std::vector<unsigned char>& data) {
    return data.size() >= PNG_HEADER_SIZE &&
           std::memcmp(data.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
}

// Bits per pixel of an image whose directory entry leaves them 0, as the image says them.
void FillDepth(IconImage* image) {
    // One zero is enough to have both values replaced, so that the pair comes from one source.
    if (image->planes != 0 && image->bitCount != 0) {
        return;
    }
    image->planes = 1;
    if (IsPng(image->data)) {
        unsigned colourType = image->data[PNG_COLOUR_TYPE];
        unsigned channels = colourType < sizeof PNG_CHANNELS / sizeof PNG_CHANNELS[0]
                                ? PNG_CHANNELS[colourType]
                                : 0;
        // Colour type 6 with 8 bits per sample gives 4 * 8 = 32; an unknown colour type gives 0.
        image->bitCount = (uint16_t)(channels * image->data[PNG_BIT_DEPTH]);
    } else {
        image->planes = ReadUint16(image->data.data() + BITMAP_PLANES);
        image->bitCount = ReadUint16(image->data.data() + BITMAP_BIT_COUNT);
    }
}

} // namespace

std::vector<IconImage> ReadIconFile(const std::string& path) {
    return ParseIconFile(ReadSmallFile(path), path);
}

// Returns the images in directory order. The first one that fails a check ends the whole call, so
// a caller gets no partial list.
std::vector<IconImage> ParseIconFile(const std::vector<unsigned char>& bytes,
                                     const std::string& path) {
    std::string notIcon = "the icon " + Quote(path) + " is not an icon (.ico) file";
    if (bytes.size() < ICON_DIRECTORY_SIZE || ReadUint16(bytes.data()) != 0 ||
        ReadUint16(bytes.data() + 2) != ICON_TYPE) {
        Fail(notIcon);
    }
    size_t count = ReadUint16(bytes.data() + 4);
    if (count == 0) {
        Fail(notIcon + ": it holds no image");
    }
    // The whole directory is checked once, so the loop reads each 16-byte entry without further
    // tests.
    if (ICON_DIRECTORY_SIZE + count * FILE_ENTRY_SIZE > bytes.size()) {
        Fail(notIcon + ": its directory runs past its end");
    }
    std::vector<IconImage> images;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* entry = bytes.data() + ICON_DIRECTORY_SIZE + i * FILE_ENTRY_SIZE;
        uint64_t length = ReadUint32(entry + 8);
        uint64_t offset = ReadUint32(entry + 12);
        std::string which = notIcon + ": image " + std::to_string(i + 1);
        // The offset is compared first, so that the subtraction cannot wrap below zero.
        if (offset > bytes.size() || length > bytes.size() - offset) {
            Fail(which + " runs past its end");
        }
        IconImage image;
        // The entry's fourth byte is reserved and is not kept; BuildIconGroup leaves it zero.
        image.width = entry[0];
        image.height = entry[1];
        image.colourCount = entry[2];
        image.planes = ReadUint16(entry + 4);
        image.bitCount = ReadUint16(entry + 6);
        image.data.assign(bytes.begin() + offset, bytes.begin() + offset + length);
        // The length is tested before the read, since an image may be empty. Headers of another
        // size than 40 bytes do not count as a bitmap and end in the refusal below.
        bool bitmap =
            length >= BITMAP_HEADER_SIZE && ReadUint32(image.data.data()) == BITMAP_HEADER_SIZE;
        std::string imageName = "image " + std::to_string(i + 1) + " of the icon " + Quote(path);
        if (IsPng(image.data)) {
            CheckPng(image, imageName);
        } else if (bitmap) {
            CheckBitmap(image, imageName);
        } else {
            Fail(which + " is neither a bitmap nor a PNG");
        }
        // Comes after the checks, because it reads the image's header fields without testing that
        // they are there.
        FillDepth(&image);
        images.push_back(image);
    }
    return images;
}

std::vector<unsigned char> BuildIconGroup(const std::vector<IconImage>& images, uint16_t firstId) {
    // The vector starts zeroed, which also sets the reserved first word and the reserved byte of
    // each entry.
    std::vector<unsigned char> group(ICON_DIRECTORY_SIZE + images.size() * GROUP_ENTRY_SIZE);
    WriteUint16(group.data() + 2, ICON_TYPE);
    // A list from ParseIconFile fits, as its count was read from 16 bits.
    WriteUint16(group.data() + 4, (uint16_t)images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        unsigned char* entry = group.data() + ICON_DIRECTORY_SIZE + i * GROUP_ENTRY_SIZE;
        entry[0] = image.width;
        entry[1] = image.height;
        entry[2] = image.colourCount;
        WriteUint16(entry + 4, image.planes);
        WriteUint16(entry + 6, image.bitCount);
        WriteUint32(entry + 8, (uint32_t)image.data.size());
        // The ids follow the list's order, so the images must be stored in that order too: with
        // firstId 5, three images are 5, 6 and 7. The last id has to fit 16 bits.
        WriteUint16(entry + 12, (uint16_t)(firstId + i));
    }
    return group;
}
