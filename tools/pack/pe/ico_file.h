// An icon file (.ico): its directory and images, and the icon group resource that lists
// the images once they are icon resources. An image is a bitmap (BITMAPINFOHEADER) or a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IconImage {
    // 0 stands for 256 in width and height, as in the file.
    uint8_t width;
    uint8_t height;
    uint8_t colourCount;
    uint16_t planes;
    uint16_t bitCount;
    std::vector<unsigned char> data;
};

// The images of the icon file; throws a PackFailure naming the file when it is not an icon.
std::vector<IconImage> ReadIconFile(const std::string& path);
// The images of an icon file read into bytes; path names it in a refusal.
std::vector<IconImage> ParseIconFile(const std::vector<unsigned char>& bytes,
                                     const std::string& path);
// The icon group resource for the images stored as icon resources firstId, firstId + 1, ...
std::vector<unsigned char> BuildIconGroup(const std::vector<IconImage>& images, uint16_t firstId);
