// nimbel-render --editor-png: the editor painted by the bundle itself, at the asked width,
// showing the end of a render; and one clear error line for what cannot work.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>

#include "hostkit/AudioFile.h"
#include "tools/RenderToolRunner.h"

namespace rendertest {
namespace {

namespace fs = std::filesystem;

constexpr int kFailure = 1;
constexpr int kUsage = 2;

struct PngSize {
    std::uint32_t width = 0, height = 0;
};

// The size in a PNG file's header, or 0 x 0 when the file is not a PNG.
PngSize pngSize(const fs::path& file) {
    const std::string bytes = readText(file);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
    const auto word = [&bytes](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {word(16), word(20)};
}

// Lit segments of the Program In meter in a 1120 x 776 picture: bright, not dark grey.
int litProgramInSegments(const fs::path& file) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(file.c_str());
    int lit = -1;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        lit = 0;
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int k = 0; k < 32; ++k) {
            const int x = static_cast<int>(52 + 1 + 9.65 * k + 3.9);
            const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + 710 * stride)[x];
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 300) ++lit;
        }
    }
    cairo_surface_destroy(image);
    return lit;
}

class EditorPicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchFolder();
        hostkit::AudioChannels program(2, std::vector<float>(24000));
        for (auto& channel : program)
            for (std::size_t i = 0; i < channel.size(); ++i) channel[i] = 0.5f * static_cast<float>(std::sin(0.05 * i));
        hostkit::writeAudioFile(scratch_->path() / "program.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, program);
        fs::create_directory(scratch_->path() / "folder.png");
    }
    static void TearDownTestSuite() { delete scratch_; }

    static ToolResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--bundle", kBundle.string(), "--quiet"});
        return runRenderTool(arguments, *scratch_);
    }
    static fs::path file(const std::string& name) { return *scratch_ / name; }

    static ScratchFolder* scratch_;
};

ScratchFolder* EditorPicture::scratch_ = nullptr;

TEST_F(EditorPicture, DefaultsToTheEditorsInitialSize) {
    const ToolResult result = run({"--editor-png", file("default.png").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(pngSize(file("default.png")).width, 1120u);
    EXPECT_EQ(pngSize(file("default.png")).height, 776u);
    // Nothing was rendered: the meters have no level to show.
    EXPECT_EQ(litProgramInSegments(file("default.png")), 0);
}

TEST_F(EditorPicture, KeepsTheEditorsProportionsAtAnyWidth) {
    struct Case {
        const char* width;
        std::uint32_t expectedWidth, expectedHeight;
    };
    for (const Case c : {Case{"560", 560, 388}, Case{"1680", 1680, 1164}, Case{"952", 952, 660}}) {
        SCOPED_TRACE(c.width);
        const fs::path png = file(std::string("width-") + c.width + ".png");
        const ToolResult result = run({"--set", "liveDucking=1", "--editor-png", png.string(), "--editor-width", c.width});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(pngSize(png).width, c.expectedWidth);
        EXPECT_EQ(pngSize(png).height, c.expectedHeight);
    }
}

// A display's content scale multiplies the editor's width, as the view's own size on such a
// display (1680 at 2 is the largest picture the plug-in paints).
TEST_F(EditorPicture, TheContentScaleMultipliesThePixels) {
    struct Case {
        const char* width;
        const char* scale;
        std::uint32_t expectedWidth, expectedHeight;
    };
    for (const Case c : {Case{"1120", "2", 2240, 1552}, Case{"1680", "2", 3360, 2328}, Case{"952", "1.5", 1428, 989},
                         Case{"560", "1", 560, 388}}) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.scale);
        const fs::path png = file(std::string("scaled-") + c.width + "-" + c.scale + ".png");
        const ToolResult result =
            run({"--editor-png", png.string(), "--editor-width", c.width, "--editor-scale", c.scale});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(pngSize(png).width, c.expectedWidth);
        EXPECT_EQ(pngSize(png).height, c.expectedHeight);
    }
}

// A 0.5 sine on the input reads -6.0 dBFS at the end of the render: 30 of 32 segments.
TEST_F(EditorPicture, AfterARenderTheMetersShowItsEnd) {
    const ToolResult result = run({"--input", file("program.wav").string(), "--output", file("ducked.wav").string(),
                                   "--set", "mode=1", "--editor-png", file("rendered.png").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(litProgramInSegments(file("rendered.png")), 30);
}

struct BadPicture {
    const char* name;
    std::vector<std::string> arguments;  // {dir} stands for the scratch folder
    int exitCode;
    std::string message;
};

TEST_F(EditorPicture, WhatCannotWorkGivesOneClearLine) {
    const std::string dir = scratch_->path().string();
    const std::vector<BadPicture> cases = {
        {"width too small", {"--editor-png", dir + "/a.png", "--editor-width", "559"}, kUsage,
         "--editor-width must be between 560 and 1680 pixels, not 559"},
        {"width too large", {"--editor-png", dir + "/a.png", "--editor-width", "1681"}, kUsage,
         "--editor-width must be between 560 and 1680 pixels, not 1681"},
        {"width not a number", {"--editor-png", dir + "/a.png", "--editor-width", "wide"}, kUsage,
         "--editor-width expects a whole number, not 'wide'"},
        {"width without a picture", {"--save-vstpreset", dir + "/s.vstpreset", "--editor-width", "800"}, kUsage,
         "--editor-width needs --editor-png"},
        {"scale too large", {"--editor-png", dir + "/a.png", "--editor-scale", "2.5"}, kUsage,
         "--editor-scale must be between 1 and 2, not 2.5"},
        {"scale below 1", {"--editor-png", dir + "/a.png", "--editor-scale", "0.5"}, kUsage,
         "--editor-scale must be between 1 and 2, not 0.5"},
        {"scale not a number", {"--editor-png", dir + "/a.png", "--editor-scale", "retina"}, kUsage,
         "--editor-scale expects a number"},
        {"scale without a picture", {"--save-vstpreset", dir + "/s.vstpreset", "--editor-scale", "2"}, kUsage,
         "--editor-scale needs --editor-png"},
        {"picture overwrites the input",
         {"--input", dir + "/program.wav", "--output", dir + "/out.wav", "--editor-png", dir + "/program.wav"}, kUsage,
         "--editor-png '" + dir + "/program.wav' would overwrite the input"},
        {"picture into a missing folder", {"--editor-png", dir + "/nowhere/a.png"}, kFailure,
         "folder '" + dir + "/nowhere' for --editor-png does not exist"},
        {"picture file that cannot be written", {"--editor-png", dir + "/folder.png"}, kFailure,
         "cannot write the editor picture '" + dir + "/folder.png'"},
    };
    for (const BadPicture& bad : cases) {
        SCOPED_TRACE(bad.name);
        const ToolResult result = run(bad.arguments);
        EXPECT_EQ(result.exitCode, bad.exitCode);
        EXPECT_EQ(result.err.rfind("nimbel-render: error: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(bad.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(file("a.png")));
        EXPECT_FALSE(fs::exists(file("out.wav")));
    }
    EXPECT_TRUE(fs::is_directory(file("folder.png")));
}

TEST_F(EditorPicture, ABundleWithoutThePictureInterfaceIsRefused) {
    const fs::path png = file("none.png");
    const ToolResult result = runRenderTool(
        {"--bundle", NIMBEL_BUNDLE_WITHOUT_PICTURE, "--quiet", "--editor-png", png.string()}, *scratch_);
    EXPECT_EQ(result.exitCode, kFailure);
    EXPECT_NE(result.err.find("nimbel-render: error: the bundle's controller offers no editor picture (interface "
                              "990FCDE91EDA4AC580E87077463D76B1)"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(png));
}

}  // namespace
}  // namespace rendertest
