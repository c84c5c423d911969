#include "render/PresetFolders.h"

#include <algorithm>

namespace render {

namespace fs = std::filesystem;

namespace {

// <prefix>/lib/vst3/<name>.vst3 -> <prefix>/share/vst3/presets
fs::path sharedRootOfInstallation(const fs::path& bundle) {
    std::error_code error;
    fs::path absolute = fs::absolute(bundle, error).lexically_normal();
    if (absolute.filename().empty()) absolute = absolute.parent_path();
    const fs::path vst3Folder = absolute.parent_path();
    const fs::path libFolder = vst3Folder.parent_path();
    if (vst3Folder.filename() != "vst3" || libFolder.filename() != "lib") return {};
    return libFolder.parent_path() / "share" / "vst3" / "presets";
}

}  // namespace

std::vector<fs::path> presetFolders(const fs::path& bundle, const std::string& vendor, const std::string& plugin,
                                    const fs::path& home) {
    std::vector<fs::path> roots;
    if (!home.empty()) roots.push_back(home / ".vst3" / "presets");
    if (fs::path shared = sharedRootOfInstallation(bundle); !shared.empty()) roots.push_back(shared);
    roots.push_back("/usr/local/share/vst3/presets");
    roots.push_back("/usr/share/vst3/presets");

    std::vector<fs::path> folders;
    for (const fs::path& root : roots) {
        const fs::path folder = (root / vendor / plugin).lexically_normal();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    return folders;
}

}  // namespace render
