// nimbel-render --bundle B --list-presets: the .vstpreset files a Linux host finds for the
// plug-in, from the user's folder and the shared folders (the one of the bundle's own
// installation first, as a package unpacked into any root lays it out), each read through
// the bundle; files the plug-in cannot take are named and make the listing fail.

#include <gtest/gtest.h>

#include <algorithm>

#include "render/PresetFolders.h"
#include "tools/RenderToolRunner.h"

namespace rendertest {
namespace {

namespace fs = std::filesystem;

const std::string kVendor = "ORVIDEN";
const std::string kPlugin = "ZAVOaudio NIMBEL Native Preview";
const fs::path kFactoryFolder = fs::path(NIMBEL_FACTORY_PRESET_ROOT) / kVendor / kPlugin;

TEST(PresetFolders, SearchOrderAndTheSharedFolderOfTheBundlesInstallation) {
    const auto plugin = fs::path(kVendor) / kPlugin;
    struct Case {
        const char* what;
        fs::path bundle;
        fs::path home;
        std::vector<fs::path> folders;
    };
    const Case cases[] = {
        {"unpacked package", "/tmp/root/usr/lib/vst3/P.vst3", "/home/u",
         {"/home/u/.vst3/presets" / plugin, "/tmp/root/usr/share/vst3/presets" / plugin,
          "/usr/local/share/vst3/presets" / plugin, "/usr/share/vst3/presets" / plugin}},
        {"system package, each folder once", "/usr/lib/vst3/P.vst3/", "/home/u",
         {"/home/u/.vst3/presets" / plugin, "/usr/share/vst3/presets" / plugin,
          "/usr/local/share/vst3/presets" / plugin}},
        {"user's own folder, no HOME", "/home/u/.vst3/P.vst3", "",
         {"/usr/local/share/vst3/presets" / plugin, "/usr/share/vst3/presets" / plugin}},
        {"lib/vst3 only as the last two names", "/opt/lib/vst3x/P.vst3", "/h",
         {"/h/.vst3/presets" / plugin, "/usr/local/share/vst3/presets" / plugin, "/usr/share/vst3/presets" / plugin}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render::presetFolders(c.bundle, kVendor, kPlugin, c.home), c.folders) << c.what;
}

// A package's layout in a scratch root: the built bundle in usr/lib/vst3, the factory files
// in usr/share/vst3/presets/<vendor>/<plug-in>/, and an empty home.
class UnpackedLayout : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(scratch_ / "root/usr/lib/vst3");
        fs::create_directory_symlink(fs::absolute(kBundle), bundle());
        fs::create_directories(shared());
        for (const auto& entry : fs::directory_iterator(kFactoryFolder)) fs::copy_file(entry.path(), shared() / entry.path().filename());
        fs::create_directories(scratch_ / "home");
    }
    fs::path bundle() const { return scratch_ / "root/usr/lib/vst3" / kBundle.filename(); }
    fs::path shared() const { return scratch_ / "root/usr/share/vst3/presets" / kVendor / kPlugin; }
    fs::path userFolder() const { return scratch_ / "home/.vst3/presets" / kVendor / kPlugin; }

    ToolResult list() const {
        auto environment = environmentWithout({"HOME"});
        environment.push_back("HOME=" + (scratch_ / "home").string());
        return RunningTool(NIMBEL_RENDER_PATH, {"--bundle", bundle().string(), "--list-presets"}, scratch_, environment)
            .finish();
    }
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> found;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            found.push_back(text.substr(start, end - start));
        return found;
    }

    ScratchFolder scratch_;
};

TEST_F(UnpackedLayout, ListsTheTenFactoryPresetsFromTheSharedFolder) {
    const ToolResult result = list();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto listed = lines(result.out);
    ASSERT_EQ(listed.size(), 10u) << result.out;
    for (const auto& entry : fs::directory_iterator(kFactoryFolder)) {
        const std::string name = entry.path().stem().string();
        const bool found = std::any_of(listed.begin(), listed.end(), [&](const std::string& line) {
            return line.starts_with(name + " ") && line.ends_with((shared() / entry.path().filename()).string());
        });
        EXPECT_TRUE(found) << name << "\n" << result.out;
    }
}

TEST_F(UnpackedLayout, TheUsersPresetsComeFirst) {
    fs::create_directories(userFolder());
    fs::copy_file(shared() / "Deep Quarter.vstpreset", userFolder() / "My Pump.vstpreset");
    const ToolResult result = list();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto listed = lines(result.out);
    ASSERT_EQ(listed.size(), 11u) << result.out;
    EXPECT_TRUE(listed.front().starts_with("My Pump ")) << result.out;
}

// A damaged file and one of another plug-in are named; the usable ones are still listed.
TEST_F(UnpackedLayout, FilesThePlugInCannotTakeAreNamedAndFailTheListing) {
    { std::ofstream(shared() / "Damaged.vstpreset") << "VST3 but not really"; }
    std::string foreign = readText(shared() / "Deep Quarter.vstpreset");
    foreign[8] = foreign[8] == 'F' ? '0' : 'F';  // the class ID's first hex digit
    { std::ofstream(shared() / "Foreign.vstpreset", std::ios::binary) << foreign; }

    const ToolResult result = list();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(lines(result.out).size(), 10u) << result.out;
    EXPECT_NE(result.err.find("Damaged.vstpreset"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Foreign.vstpreset' belongs to another plug-in"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace rendertest
