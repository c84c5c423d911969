// The bundle's snapshots, the pictures DAW plug-in browsers show: named after the processor
// class the bundle's factory reports, PNG files of the editor's opening size at 1x and 2x,
// and the same pixels as a fresh nimbel-render --editor-png of a new instance.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hostkit/PluginModule.h"
#include "tools/RenderToolRunner.h"

namespace rendertest {
namespace {

namespace fs = std::filesystem;

struct DecodedPng {
    bool valid = false;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // row after row, no padding
};

DecodedPng decode(const fs::path& file) {
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
        cairo_image_surface_create_from_png(file.c_str()), cairo_surface_destroy);
    DecodedPng png;
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return png;
    png.valid = true;
    png.width = cairo_image_surface_get_width(image.get());
    png.height = cairo_image_surface_get_height(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    const unsigned char* data = cairo_image_surface_get_data(image.get());
    png.pixels.resize(std::size_t(png.width) * std::size_t(png.height));
    for (int y = 0; y < png.height; ++y)
        std::memcpy(&png.pixels[std::size_t(y) * std::size_t(png.width)], data + std::size_t(y) * std::size_t(stride),
                    std::size_t(png.width) * 4);
    return png;
}

std::string processorClassId() {
    const auto module = hostkit::PluginModule::load(kBundle);
    return vst3::idToHex(module->findClass("Audio Module Class").cid).data();
}

const fs::path kSnapshots = kBundle / "Contents" / "Resources" / "Snapshots";

TEST(BundleSnapshots, TheFolderHoldsTheTwoPicturesNamedAfterTheProcessorClass) {
    const std::string id = processorClassId();
    ASSERT_EQ(id.size(), 32u);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(kSnapshots)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{id + "_snapshot.png", id + "_snapshot_2.0x.png"}));
}

struct SnapshotCase {
    const char* suffix;
    const char* scale;
    int width, height;
};

TEST(BundleSnapshots, AreTheEditorAsItOpensAtEachDensity) {
    const std::string id = processorClassId();
    const ScratchFolder scratch;
    for (const SnapshotCase c : {SnapshotCase{"_snapshot.png", "1", 1120, 776},
                                 SnapshotCase{"_snapshot_2.0x.png", "2", 2240, 1552}}) {
        SCOPED_TRACE(c.suffix);
        const DecodedPng shipped = decode(kSnapshots / (id + c.suffix));
        ASSERT_TRUE(shipped.valid);
        EXPECT_EQ(shipped.width, c.width);
        EXPECT_EQ(shipped.height, c.height);

        const fs::path fresh = scratch / (std::string("fresh") + c.suffix);
        const ToolResult result = runRenderTool(
            {"--bundle", kBundle.string(), "--quiet", "--editor-png", fresh.string(), "--editor-scale", c.scale}, scratch);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const DecodedPng painted = decode(fresh);
        ASSERT_TRUE(painted.valid);
        EXPECT_TRUE(painted.pixels == shipped.pixels) << "the snapshot is not what a new instance's editor shows";
    }
}

}  // namespace
}  // namespace rendertest
