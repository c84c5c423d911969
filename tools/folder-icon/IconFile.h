// Windows icon files (.ico) holding PNG images, the form Windows reads since Vista for
// every size.
#pragma once

#include <cstdint>
#include <vector>

namespace foldericon {

struct IconImage {
    int size = 0;                    // pixels square, 1..256
    std::vector<std::uint8_t> png;   // a whole PNG file of that size, 32-bit RGBA
};

// The .ico file's bytes: the header, one directory entry per image in the given order,
// then the PNG files one after another. Throws std::invalid_argument for no image, a size
// outside 1..256 or more than 65535 images.
std::vector<std::uint8_t> iconFileOf(const std::vector<IconImage>& images);

}  // namespace foldericon
