// A Windows host's view of an installed copy of the plug-in: the bundle found in the
// 64-bit common VST 3 folder, a factory preset read from the shared preset folder
// (%ProgramData%\VST3 Presets\<vendor>\<plug-in>\), its state loaded into a new instance,
// and audio processed through it with the transport running.
//
//   nimbel_installed_plugin_check.exe PRESET-NAME DEPTH-DB   e.g. "Deep Quarter" 24
//
// Exit code 0 when the plug-in loads, takes the preset and ducks a steady signal by the
// preset's depth (a tempo-synced preset, within 0.5 dB); 1 with a one-line reason
// otherwise, 2 for a wrong command line. The package checks run it under Wine.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <filesystem>
#include <string>

#include "hostkit/HostError.h"
#include "hostkit/PluginInstance.h"
#include "hostkit/PluginModule.h"
#include "hostkit/VstPresetFile.h"

namespace {

namespace fs = std::filesystem;

fs::path knownFolder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    if (SHGetKnownFolderPath(id, 0, nullptr, &path) != S_OK) throw hostkit::HostError("no known folder");
    fs::path folder(path);
    CoTaskMemFree(path);
    return folder;
}

struct Installed {
    fs::path bundle;
    fs::path preset;
};

Installed installedFiles(const std::wstring& presetName) {
    return {knownFolder(FOLDERID_ProgramFilesCommonX64) / L"VST3" / NIMBEL_BUNDLE_NAME,
            knownFolder(FOLDERID_ProgramData) / L"VST3 Presets" / NIMBEL_VENDOR / NIMBEL_PRODUCT /
                (presetName + L".vstpreset")};
}

// The smallest gain the plug-in applies to a steady signal over `seconds` at 124 BPM.
float smallestGain(hostkit::PluginInstance& plugin, double seconds) {
    constexpr float kLevel = 0.5f;
    constexpr int kBlock = 512;
    float smallest = 1.0f;
    const int blocks = static_cast<int>(seconds * plugin.settings().sampleRate / kBlock);
    for (int block = 0; block < blocks; ++block) {
        for (int c = 0; c < 2; ++c) std::fill_n(plugin.input(c), kBlock, kLevel);
        plugin.processOrThrow(kBlock);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i) {
                const float out = plugin.output(c)[i];
                if (!std::isfinite(out)) throw hostkit::HostError("the plug-in put out a sample that is no number");
                smallest = std::min(smallest, std::fabs(out) / kLevel);
            }
    }
    return smallest;
}

int check(const std::wstring& presetName, double expectedDb) {
    const Installed installed = installedFiles(presetName);
    const auto module = hostkit::PluginModule::load(installed.bundle);
    std::printf("loaded %s\n", module->libraryPath().string().c_str());
    const hostkit::VstPreset preset = hostkit::readVstPresetFile(installed.preset);

    hostkit::PluginInstance plugin(module);
    if (!(preset.classId == plugin.processorClass().cid))
        throw hostkit::HostError("the preset belongs to another plug-in");
    plugin.configure({2, 0}, {48000.0, 512}, {124.0});
    plugin.restoreState(preset.processorState, preset.controllerState);
    if (plugin.processorState() != preset.processorState)
        throw hostkit::HostError("the plug-in's state differs from the preset it loaded");
    plugin.start();

    const float gain = smallestGain(plugin, 2.0);
    const double duckedDb = -20.0 * std::log10(std::max(gain, 1e-9f));
    std::printf("preset %s loaded from %s; deepest duck %.1f dB\n", fs::path(presetName).string().c_str(),
                installed.preset.string().c_str(), duckedDb);
    if (std::fabs(duckedDb - expectedDb) > 0.5)
        throw hostkit::HostError("the preset's ducking is not its depth of " + std::to_string(expectedDb) + " dB");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nimbel_installed_plugin_check PRESET-NAME DEPTH-DB\n");
        return 2;
    }
    try {
        return check(argv[1], std::wcstod(argv[2], nullptr));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "installed plug-in check: %s\n", error.what());
        return 1;
    }
}
