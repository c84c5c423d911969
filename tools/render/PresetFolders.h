// Where Linux VST 3 hosts find a plug-in's .vstpreset files, for --list-presets --bundle.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace render {

// The preset folders of a plug-in (<root>/<vendor>/<plug-in>/), in the order hosts search
// them: the user's (~/.vst3/presets), the shared folder of the installation the bundle is
// part of (<prefix>/share/vst3/presets for a bundle in <prefix>/lib/vst3/, as a package
// unpacked anywhere lays it out), then the system's shared folders (/usr/local/share and
// /usr/share). Each folder once; `home` may be empty.
std::vector<std::filesystem::path> presetFolders(const std::filesystem::path& bundle, const std::string& vendor,
                                                 const std::string& plugin, const std::filesystem::path& home);

}  // namespace render
