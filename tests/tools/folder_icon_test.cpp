// PlugIn.ico, the Windows bundle folder's icon this build draws: a well-formed icon file of
// PNG images at the sizes Explorer asks for, each the product logo's mark at that size, and
// at the logo's own scale the very pixels of the committed logo.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IconFile.h"
#include "LogoArt.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the built icon file from the outside in: its directory, then each PNG's header, then the
// decoded pixels. readBytes() loads the file, readIcon() splits it into entries, and decodePng()
// and drawnMark() both end in pixelsOf(), so a stored image and a freshly drawn mark can be
// compared as plain pixel lists. A second test ties the drawn mark to the committed logo, which
// links the icon to the logo as well. The last one calls the icon writer directly with sizes at
// and beyond the format's limits.
Bytes readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Icon fields store the low byte first, so the loop starts at the last byte: 2C 01 reads as 0x012C
// = 300. Reading through at() makes a truncated file throw instead of running past its end.
std::uint32_t littleEndian(const Bytes& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes.at(at + std::size_t(i));
    return value;
}

// PNG header fields, unlike those of the icon around them, store the high byte first.
std::uint32_t bigEndian(const Bytes& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | bytes.at(at + std::size_t(i));
    return value;
}

struct Entry {
    int size = 0;
    Bytes png;
};

// Reads an icon file as Windows does; a malformed file fails the calling test.
std::vector<Entry> readIcon(const Bytes& file) {
    std::vector<Entry> entries;
    EXPECT_GE(file.size(), 6u);
    // Returns what was read so far, since a fatal gtest assertion can only be used in a function
    // returning void.
    if (file.size() < 6) return entries;
    EXPECT_EQ(littleEndian(file, 0, 2), 0u);  // reserved
    EXPECT_EQ(littleEndian(file, 2, 2), 1u);  // an icon, not a cursor
    const std::size_t count = littleEndian(file, 4, 2);
    // The header takes 6 bytes and each directory entry 16, so with 8 images the first one must
    // start at 6 + 128 = 134.
    std::size_t expectedOffset = 6 + 16 * count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * i;
        // Each side has a single byte, which ends at 255; 0 stands for 256.
        const int width = file.at(at) == 0 ? 256 : file.at(at), height = file.at(at + 1) == 0 ? 256 : file.at(at + 1);
        EXPECT_EQ(width, height);
        EXPECT_EQ(littleEndian(file, at + 4, 2), 1u);   // planes
        EXPECT_EQ(littleEndian(file, at + 6, 2), 32u);  // bits per pixel
        const std::size_t length = littleEndian(file, at + 8, 4), offset = littleEndian(file, at + 12, 4);
        EXPECT_EQ(offset, expectedOffset) << "images follow the directory, one after another";
        // Must come before the copy below, which would otherwise build iterators past the end of
        // the file.
        if (offset + length > file.size()) {
            ADD_FAILURE() << "image " << i << " runs past the end of the file";
            return entries;
        }
        entries.push_back({width, Bytes(file.begin() + std::ptrdiff_t(offset), file.begin() + std::ptrdiff_t(offset + length))});
        // Moves on from the offset actually read, so one misplaced image does not make every later
        // one fail too.
        expectedOffset = offset + length;
    }
    EXPECT_EQ(expectedOffset, file.size()) << "nothing follows the last image";
    return entries;
}

// The pixels of a PNG file, or of a Cairo image, row after row.
std::vector<std::uint32_t> pixelsOf(cairo_surface_t* image) {
    std::vector<std::uint32_t> pixels;
    // A surface in an error state gives an empty list, which matches no real picture.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return pixels;
    // Cairo asks for a flush before the pixel memory is read directly, so that pending drawing is
    // in it.
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    pixels.resize(std::size_t(width) * std::size_t(height));
    // Rows are copied one at a time because the stride may be longer than width * 4; without the
    // padding, lists from different surfaces can be compared. Pixels are taken to be 32 bits each.
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[std::size_t(y) * std::size_t(width)],
                    cairo_image_surface_get_data(image) + std::size_t(y) * std::size_t(stride), std::size_t(width) * 4);
    return pixels;
}

std::vector<std::uint32_t> decodePng(const Bytes& png) {
    struct Reader {
        const Bytes& bytes;
        std::size_t at = 0;
    } reader{png};
    // Cairo does all its reading inside this call, so the local reader lives long enough. The
    // lambda captures nothing, as it must convert to a C function pointer, and gets its position
    // through the closure.
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
        cairo_image_surface_create_from_png_stream(
            [](void* closure, unsigned char* data, unsigned int length) {
                auto& r = *static_cast<Reader*>(closure);
                // Cairo wants exactly the asked number of bytes or an error; a cut-off PNG thus
                // ends in an error surface and an empty list.
                if (r.at + length > r.bytes.size()) return CAIRO_STATUS_READ_ERROR;
                std::memcpy(data, r.bytes.data() + r.at, length);
                r.at += length;
                return CAIRO_STATUS_SUCCESS;
            },
            &reader),
        cairo_surface_destroy);
    return pixelsOf(image.get());
}

std::vector<std::uint32_t> drawnMark(int size) {
    // The caller owns the drawn surface, so it is released here once its pixels are copied.
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> mark(logoart::drawProductMark(size),
                                                                                  cairo_surface_destroy);
    return pixelsOf(mark.get());
}

TEST(FolderIcon, HoldsTheMarkAtEverySizeExplorerAsksFor) {
    const std::vector<Entry> entries = readIcon(readBytes(NIMBEL_FOLDER_ICON));
    std::set<int> sizes;
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.size);
        sizes.insert(entry.size);
        // Covers the signature and both sizes; the two bytes after them are read with their own
        // bounds check.
        ASSERT_GE(entry.png.size(), 24u);
        EXPECT_EQ(std::memcmp(entry.png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ(bigEndian(entry.png, 16), std::uint32_t(entry.size));  // the PNG's own header agrees
        EXPECT_EQ(bigEndian(entry.png, 20), std::uint32_t(entry.size));
        EXPECT_EQ(entry.png.at(24), 8);  // 8 bits per channel
        EXPECT_EQ(entry.png.at(25), 6);  // RGBA: the mark's rounded corners stay transparent
        EXPECT_TRUE(decodePng(entry.png) == drawnMark(entry.size));
    }
    // The order in the file does not matter, but a missing or extra size fails, as does a file
    // from which no entry was read.
    EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 256}));
}

TEST(FolderIcon, TheMarkAtTheLogosScaleIsTheCommittedLogosOwn) {
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> logo(
        cairo_image_surface_create_from_png(NIMBEL_PRODUCT_LOGO), cairo_surface_destroy);
    const std::vector<std::uint32_t> logoPixels = pixelsOf(logo.get());
    // Stops before the loops below index into a logo that is missing or of another size.
    ASSERT_EQ(logoPixels.size(), std::size_t(logoart::kProductLogoWidth) * logoart::kProductLogoHeight);
    const std::vector<std::uint32_t> mark = drawnMark(logoart::kProductMarkSize);
    const int side = logoart::kProductMarkSize;
    // Each unequal pixel adds 1, so a mismatch is reported once with its extent rather than pixel
    // by pixel. The mark's (0, 0) lies at the mark's left and top in the logo.
    int differing = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            differing += mark[std::size_t(y * side + x)] !=
                         logoPixels[std::size_t((y + logoart::kProductMarkTop) * logoart::kProductLogoWidth + x +
                                                logoart::kProductMarkLeft)];
    EXPECT_EQ(differing, 0);
    // The square holds the whole mark: the logo is empty along its edges.
    const auto logoAt = [&](int x, int y) { return logoPixels[std::size_t(y * logoart::kProductLogoWidth + x)]; };
    for (int i = 0; i < side; ++i) {
        // The top 8 bits are alpha. All four sides of the square must be fully transparent, or
        // part of the mark could lie outside it.
        EXPECT_EQ(logoAt(logoart::kProductMarkLeft + i, logoart::kProductMarkTop) >> 24, 0u);
        EXPECT_EQ(logoAt(logoart::kProductMarkLeft + i, logoart::kProductMarkTop + side - 1) >> 24, 0u);
        EXPECT_EQ(logoAt(logoart::kProductMarkLeft, logoart::kProductMarkTop + i) >> 24, 0u);
        EXPECT_EQ(logoAt(logoart::kProductMarkLeft + side - 1, logoart::kProductMarkTop + i) >> 24, 0u);
    }
}

TEST(FolderIcon, TheWriterRefusesWhatNoIconFileCanHold) {
    const Bytes png(40, 0);
    // No images, a size of 0, one above 256, and a bad size behind a good one. 257 would not fit
    // the single byte, and 0 already means 256.
    for (const std::vector<foldericon::IconImage>& images :
         {std::vector<foldericon::IconImage>{}, {{0, png}}, {{257, png}}, {{16, png}, {-1, png}}}) {
        EXPECT_THROW(foldericon::iconFileOf(images), std::invalid_argument);
    }
    // The largest size is written as 0, as the format says.
    const Bytes file = foldericon::iconFileOf({{256, png}, {16, png}});
    EXPECT_EQ(file.at(6), 0);
    // The second entry starts 16 bytes after the first, again with its width.
    EXPECT_EQ(file.at(6 + 16), 16);
    // 6 + 32 + 80 = 118 bytes: header, two entries and two images, with no padding between them.
    EXPECT_EQ(file.size(), 6u + 2 * 16 + 2 * png.size());
}

}  // namespace
