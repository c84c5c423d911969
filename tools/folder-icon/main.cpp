// nimbel-folder-icon OUTPUT.ico: the Windows bundle folder's icon (PlugIn.ico), the product
// logo's mark at the sizes Explorer asks for, from 16 pixels for lists to 256 for its
// largest view and the in-between sizes of scaled displays.
#include <cairo.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "IconFile.h"
#include "LogoArt.h"

namespace {

constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

std::vector<std::uint8_t> pngOf(cairo_surface_t* surface) {
    std::vector<std::uint8_t> bytes;
    const cairo_status_t status = cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto& out = *static_cast<std::vector<std::uint8_t>*>(closure);
            out.insert(out.end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
    return bytes;
}

// Written beside the target and renamed over it, so a failure leaves no partial icon.
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nimbel-folder-icon OUTPUT.ico\n");
        return 2;
    }
    try {
        std::vector<foldericon::IconImage> images;
        for (const int size : kSizes) images.push_back({size, pngOf(logoart::drawProductMark(size))});
        writeFile(argv[1], foldericon::iconFileOf(images));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nimbel-folder-icon: %s\n", error.what());
        return 1;
    }
}
