#include "IconFile.h"

#include <limits>
#include <stdexcept>

namespace foldericon {

namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kEntryBytes = 16;

void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> iconFileOf(const std::vector<IconImage>& images) {
    if (images.empty() || images.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::invalid_argument("an icon file holds 1 to 65535 images");
    std::vector<std::uint8_t> out;
    putLittleEndian(out, 0, 2);  // reserved
    putLittleEndian(out, 1, 2);  // type: icon
    putLittleEndian(out, static_cast<std::uint32_t>(images.size()), 2);
    std::size_t offset = kHeaderBytes + kEntryBytes * images.size();
    for (const IconImage& image : images) {
        if (image.size < 1 || image.size > 256) throw std::invalid_argument("icon images are 1 to 256 pixels square");
        if (offset + image.png.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::invalid_argument("the icon file would pass 4 GB");
        const std::uint32_t side = image.size == 256 ? 0 : static_cast<std::uint32_t>(image.size);  // 0 means 256
        putLittleEndian(out, side, 1);  // width
        putLittleEndian(out, side, 1);  // height
        putLittleEndian(out, 0, 1);     // palette colours: none
        putLittleEndian(out, 0, 1);     // reserved
        putLittleEndian(out, 1, 2);     // colour planes
        putLittleEndian(out, 32, 2);    // bits per pixel
        putLittleEndian(out, static_cast<std::uint32_t>(image.png.size()), 4);
        putLittleEndian(out, static_cast<std::uint32_t>(offset), 4);
        offset += image.png.size();
    }
    for (const IconImage& image : images) out.insert(out.end(), image.png.begin(), image.png.end());
    return out;
}

}  // namespace foldericon
