// The Windows bundle as Explorer and hosts' plug-in managers read it, through the system's
// own functions (under Wine in the suite): the module's version resource, the folder's
// desktop.ini and PlugIn.ico, and the snapshots named after the class ID the module's
// factory reports.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vst3/factory.h"

namespace {

namespace fs = std::filesystem;

const std::wstring kBundleName = NIMBEL_BUNDLE_NAME;

// <build>/tests/module/windows_bundle_test.exe -> <build>/<bundle>
fs::path bundle() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path().parent_path().parent_path() / kBundleName;
}

fs::path moduleFile() {
    const std::wstring stem = kBundleName.substr(0, kBundleName.size() - 5);  // without ".vst3"
    return bundle() / L"Contents" / L"x86_64-win" / (stem + L".vst3");
}

std::string readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string narrow(const std::wstring& text) { return {text.begin(), text.end()}; }  // ASCII texts only

// The module's version resource, read with the version API Explorer uses.
class VersionResource {
public:
    explicit VersionResource(const fs::path& file) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
        if (size == 0) return;
        data_.resize(size);
        if (!GetFileVersionInfoW(file.c_str(), 0, size, data_.data())) data_.clear();
    }
    bool found() const { return !data_.empty(); }

    const VS_FIXEDFILEINFO* fixed() const { return static_cast<const VS_FIXEDFILEINFO*>(query(L"\\")); }
    std::vector<WORD> translation() const {
        UINT length = 0;
        void* value = nullptr;
        if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) return {};
        const auto* words = static_cast<const WORD*>(value);
        return {words[0], words[1]};
    }
    std::string text(const wchar_t* name) const {
        const auto* value = static_cast<const wchar_t*>(query(std::wstring(L"\\StringFileInfo\\040904B0\\") + name));
        return value == nullptr ? std::string("(missing)") : narrow(value);
    }

private:
    const void* query(const std::wstring& path) const {
        UINT length = 0;
        void* value = nullptr;
        return VerQueryValueW(data_.data(), path.c_str(), &value, &length) && length > 0 ? value : nullptr;
    }
    std::vector<unsigned char> data_;
};

// What the module's factory reports for its processor class, as a host loads it.
struct FactoryReport {
    std::string vendor, version, processorId;
};

FactoryReport factoryReport() {
    FactoryReport report;
    HMODULE library = LoadLibraryW(moduleFile().c_str());
    if (library == nullptr) return report;
    using Entry = bool (*)();
    using GetFactory = vst3::IPluginFactory* (*)();
    const auto symbol = [library](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); };
    const auto init = reinterpret_cast<Entry>(symbol("InitDll"));
    const auto exit = reinterpret_cast<Entry>(symbol("ExitDll"));
    const auto getFactory = reinterpret_cast<GetFactory>(symbol("GetPluginFactory"));
    if (init && exit && getFactory && init()) {
        if (vst3::IPluginFactory* factory = getFactory()) {
            vst3::PFactoryInfo info{};
            if (factory->getFactoryInfo(&info) == vst3::kResultOk) report.vendor = info.vendor;
            void* found = nullptr;
            if (factory->queryInterface(vst3::IPluginFactory2::kIid.bytes, &found) == vst3::kResultOk && found) {
                auto* factory2 = static_cast<vst3::IPluginFactory2*>(found);
                for (vst3::int32 i = 0; i < factory2->countClasses(); ++i) {
                    vst3::PClassInfo2 classInfo{};
                    if (factory2->getClassInfo2(i, &classInfo) != vst3::kResultOk ||
                        std::strcmp(classInfo.category, vst3::kVstAudioEffectClass) != 0)
                        continue;
                    vst3::InterfaceId id{};
                    std::memcpy(id.bytes, classInfo.cid, sizeof id.bytes);
                    report.processorId = vst3::idToHex(id).data();
                    report.version = classInfo.version;
                }
                factory2->release();
            }
            factory->release();
        }
        exit();
    }
    FreeLibrary(library);
    return report;
}

TEST(WindowsBundle, TheVersionResourceNamesTheMakerTheProductAndTheVersion) {
    const VersionResource resource(moduleFile());
    ASSERT_TRUE(resource.found()) << "no version resource in " << moduleFile().string();
    const VS_FIXEDFILEINFO* fixed = resource.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, (0u << 16) | 4u);  // 0.4
    EXPECT_EQ(fixed->dwFileVersionLS, (2u << 16) | 0u);  // .2.0
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
    EXPECT_EQ(fixed->dwFileFlags & VS_FF_PRERELEASE, DWORD(VS_FF_PRERELEASE));  // a preview
    EXPECT_EQ(resource.translation(), (std::vector<WORD>{0x0409, 1200}));

    const struct {
        const wchar_t* name;
        std::string expected;
    } texts[] = {
        {L"CompanyName", "ORVIDEN"},
        {L"ProductName", "ZAVOaudio NIMBEL Native Preview"},
        {L"FileDescription", "ZAVOaudio NIMBEL Native Preview (VST 3 plug-in)"},
        {L"FileVersion", "0.4.2"},
        {L"ProductVersion", "0.4.2-native-preview.1"},
        {L"InternalName", "ZAVOaudio NIMBEL Native Preview"},
        {L"OriginalFilename", narrow(moduleFile().filename().wstring())},
    };
    for (const auto& text : texts) EXPECT_EQ(resource.text(text.name), text.expected) << narrow(text.name);

    // Explorer and the host show the same maker and version.
    const FactoryReport report = factoryReport();
    EXPECT_EQ(report.vendor, resource.text(L"CompanyName"));
    EXPECT_EQ(report.version, resource.text(L"ProductVersion"));
}

TEST(WindowsBundle, TheFolderShowsTheProductIcon) {
    // desktop.ini read as Explorer reads it, in Windows text form.
    const fs::path ini = bundle() / L"desktop.ini";
    wchar_t value[256] = {};
    GetPrivateProfileStringW(L".ShellClassInfo", L"IconResource", L"", value, 256, ini.c_str());
    EXPECT_EQ(narrow(value), "PlugIn.ico,0");
    const std::string text = readBytes(ini);
    ASSERT_FALSE(text.empty());
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << "a line of desktop.ini ends without CR";

    // The icon loads through the system's icon loader at the sizes Explorer shows.
    const fs::path icon = bundle() / L"PlugIn.ico";
    for (const int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        HICON loaded = static_cast<HICON>(LoadImageW(nullptr, icon.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
        ASSERT_NE(loaded, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(loaded, &info));
        BITMAP colour{};
        GetObjectW(info.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmHeight, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(loaded);
    }
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

TEST(WindowsBundle, TheSnapshotsAreNamedAfterTheProcessorClassTheFactoryReports) {
    const std::string id = factoryReport().processorId;
    ASSERT_EQ(id.size(), 32u);
    const fs::path snapshots = bundle() / L"Contents" / L"Resources" / L"Snapshots";
    const struct {
        std::string name;
        std::uint32_t width, height;
    } expected[] = {{id + "_snapshot.png", 1120, 776}, {id + "_snapshot_2.0x.png", 2240, 1552}};
    for (const auto& snapshot : expected) {
        SCOPED_TRACE(snapshot.name);
        const std::string png = readBytes(snapshots / snapshot.name);
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
        EXPECT_EQ(bigEndian(png, 16), snapshot.width);
        EXPECT_EQ(bigEndian(png, 20), snapshot.height);
    }
}

}  // namespace
