// Reading an icon file and writing the icon group resource.
#include "ico_file.h"

#include <cstring>

#include "archive/little_endian.h"
#include "file_handle.h"
#include "pack_failure.h"

namespace {

// Turns the bytes of an icon file into a list of images, and such a list into the bytes of an icon
// group resource. Reading loads the whole file under a size limit, checks the directory and then
// each image's range and format, and fills in a missing colour depth from the image itself.
// Building writes only the directory, in list order; the pixel data stays in the images, tied to
// the group by consecutive ids.
const size_t ICON_DIRECTORY_SIZE = 6;
const size_t FILE_ENTRY_SIZE = 16;
const size_t GROUP_ENTRY_SIZE = 14;
const uint16_t ICON_TYPE = 1;
// Far above anything a stub of at most 99,999 bytes can hold, so reading stops early.
const size_t MAX_ICON_FILE_SIZE = 16 * 1024 * 1024;
const size_t BITMAP_HEADER_SIZE = 40;
const size_t BITMAP_PLANES = 12;
const size_t BITMAP_BIT_COUNT = 14;
const unsigned char PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const size_t PNG_HEADER_SIZE = 33;
const size_t PNG_BIT_DEPTH = 24;
const size_t PNG_COLOUR_TYPE = 25;
// Indexed by the PNG colour type; 0 stands for the types PNG doesn't define, 1 and 5.
const unsigned PNG_CHANNELS[] = {1, 0, 3, 1, 2, 0, 4};

std::vector<unsigned char> ReadSmallFile(const std::string& path) {
    FileHandle file = OpenForReading(path);
    // One byte more than the limit is asked for, so a file that is too long shows itself without
    // its size being known beforehand.
    std::vector<unsigned char> bytes(MAX_ICON_FILE_SIZE + 1);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) {
        FailWithSystemError("cannot read the icon " + Quote(path));
    }
    if (got > MAX_ICON_FILE_SIZE) {
        Fail("the icon " + Quote(path) + " is more than " + std::to_string(MAX_ICON_FILE_SIZE) +
             " bytes long; a stub holds at most 99999 bytes");
    }
    bytes.resize(got);
    return bytes;
}

// Asking for the full 33 bytes, not just the signature, is what lets FillDepth read bytes 24 and
// 25 unchecked.
bool IsPng(const std::vector<unsigned char>& data) {
    return data.size() >= PNG_HEADER_SIZE &&
           std::memcmp(data.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
}

// Bits per pixel of an image whose directory entry leaves them 0, as the image says them.
void FillDepth(IconImage* image) {
    // If either value is 0, both are replaced.
    if (image->planes != 0 && image->bitCount != 0) {
        return;
    }
    image->planes = 1;
    if (IsPng(image->data)) {
        unsigned colourType = image->data[PNG_COLOUR_TYPE];
        unsigned channels = colourType < sizeof PNG_CHANNELS / sizeof PNG_CHANNELS[0]
                                ? PNG_CHANNELS[colourType]
                                : 0;
        // Colour type 6 at 8 bits per channel gives 4 * 8 = 32.
        image->bitCount = (uint16_t)(channels * image->data[PNG_BIT_DEPTH]);
    } else {
        // ReadIconFile has already made sure of a 40-byte header here, so both reads stay inside
        // the data.
        image->planes = ReadUint16(image->data.data() + BITMAP_PLANES);
        image->bitCount = ReadUint16(image->data.data() + BITMAP_BIT_COUNT);
    }
}

} // namespace

std::vector<IconImage> ReadIconFile(const std::string& path) {
    std::vector<unsigned char> bytes = ReadSmallFile(path);
    std::string notIcon = "the icon " + Quote(path) + " is not an icon (.ico) file";
    if (bytes.size() < ICON_DIRECTORY_SIZE || ReadUint16(bytes.data()) != 0 ||
        ReadUint16(bytes.data() + 2) != ICON_TYPE) {
        Fail(notIcon);
    }
    size_t count = ReadUint16(bytes.data() + 4);
    if (count == 0) {
        Fail(notIcon + ": it holds no image");
    }
    // Two images need 6 + 2 * 16 = 38 bytes; past this check every entry can be read without
    // further tests.
    if (ICON_DIRECTORY_SIZE + count * FILE_ENTRY_SIZE > bytes.size()) {
        Fail(notIcon + ": its directory runs past its end");
    }
    std::vector<IconImage> images;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* entry = bytes.data() + ICON_DIRECTORY_SIZE + i * FILE_ENTRY_SIZE;
        uint64_t length = ReadUint32(entry + 8);
        uint64_t offset = ReadUint32(entry + 12);
        std::string which = notIcon + ": image " + std::to_string(i + 1);
        // The offset is tested first, so the subtraction can't wrap below zero.
        if (offset > bytes.size() || length > bytes.size() - offset) {
            Fail(which + " runs past its end");
        }
        IconImage image;
        image.width = entry[0];
        image.height = entry[1];
        image.colourCount = entry[2];
        image.planes = ReadUint16(entry + 4);
        image.bitCount = ReadUint16(entry + 6);
        image.data.assign(bytes.begin() + offset, bytes.begin() + offset + length);
        // The length test comes first, so an image shorter than the header is never read here.
        bool bitmap =
            length >= BITMAP_HEADER_SIZE && ReadUint32(image.data.data()) == BITMAP_HEADER_SIZE;
        if (!bitmap && !IsPng(image.data)) {
            Fail(which + " is neither a bitmap nor a PNG");
        }
        FillDepth(&image);
        images.push_back(image);
    }
    return images;
}

std::vector<unsigned char> BuildIconGroup(const std::vector<IconImage>& images, uint16_t firstId) {
    // The vector starts zeroed, which leaves the first word and byte 3 of each entry at 0.
    std::vector<unsigned char> group(ICON_DIRECTORY_SIZE + images.size() * GROUP_ENTRY_SIZE);
    WriteUint16(group.data() + 2, ICON_TYPE);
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
        // With firstId 5, three images get 5, 6 and 7, so the images must be stored under ids in
        // this same order.
        WriteUint16(entry + 12, (uint16_t)(firstId + i));
    }
    return group;
}
