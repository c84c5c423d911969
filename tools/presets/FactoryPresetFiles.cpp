#include "presets/FactoryPresetFiles.h"

#include <algorithm>

#include "hostkit/HostError.h"
#include "hostkit/ParameterCatalog.h"
#include "hostkit/PluginInstance.h"
#include "hostkit/PresetMetaInfo.h"
#include "hostkit/VstPresetFile.h"
#include "render/FactoryPresets.h"
#include "render/ParameterPlan.h"

namespace presets {

namespace fs = std::filesystem;
using hostkit::HostError;
using hostkit::PluginInstance;

namespace {

constexpr std::string_view kUnsafeCharacters = "\\*?/:<>|\"";

// The configuration does not reach the states; any the plug-in accepts will do.
void startForEditing(PluginInstance& plugin) {
    plugin.configure({2, 0}, {48000.0, 512, vst3::kOffline});
    plugin.start();
}

std::string vendorOf(const hostkit::PluginModule& module, const hostkit::ClassEntry& processor) {
    if (!processor.vendor.empty()) return processor.vendor;
    vst3::PFactoryInfo factory{};
    module.factory().getFactoryInfo(&factory);
    return std::string(factory.vendor, std::find(factory.vendor, factory.vendor + sizeof factory.vendor, '\0'));
}

// A fresh instance with the preset applied as parameter edits, as the user applies it:
// every parameter but bypass at its default, then the preset's values.
hostkit::VstPreset presetState(const std::shared_ptr<hostkit::PluginModule>& module,
                               const render::FactoryPreset& preset) {
    PluginInstance plugin(module);
    const hostkit::ParameterCatalog catalog(plugin.controller());
    render::checkKeyTable(catalog);
    render::SessionSettings settings;
    settings.factoryPreset = std::string(preset.name);
    const auto edits = render::planParameterEdits(settings, catalog, plugin.controller());
    startForEditing(plugin);
    for (const render::ParameterEdit& edit : edits) plugin.setParameter(edit.id, edit.normalized);
    plugin.processOrThrow(0);
    return {plugin.processorClass().cid, plugin.processorState(), plugin.controllerState(), std::nullopt};
}

// What a host does with the file: load both states into a new instance. The instance
// must then hold exactly the state the file was made from.
void checkReadsBack(const std::shared_ptr<hostkit::PluginModule>& module, const fs::path& path,
                    const hostkit::VstPreset& written) {
    const hostkit::VstPreset read = hostkit::readVstPresetFile(path);
    PluginInstance plugin(module);
    startForEditing(plugin);
    plugin.restoreState(read.processorState, read.controllerState);
    if (plugin.processorState() != written.processorState || plugin.controllerState() != written.controllerState)
        throw HostError("preset '" + path.string() + "' does not read back into the state it was saved from");
}

}  // namespace

std::string safeFileName(std::string_view name) {
    std::string safe(name);
    for (char& c : safe)
        if (kUnsafeCharacters.find(c) != std::string_view::npos) c = '_';
    return safe;
}

fs::path presetFolderOf(const hostkit::PluginModule& module) {
    const hostkit::ClassEntry processor = module.findClass(vst3::kVstAudioEffectClass);
    return fs::path(safeFileName(vendorOf(module, processor))) / safeFileName(processor.name);
}

std::vector<fs::path> writeFactoryPresetFiles(const std::shared_ptr<hostkit::PluginModule>& module,
                                              const fs::path& root) {
    const hostkit::ClassEntry processor = module->findClass(vst3::kVstAudioEffectClass);
    const fs::path folder = root / presetFolderOf(*module);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw HostError("cannot create folder '" + folder.string() + "': " + error.message());

    std::vector<fs::path> written;
    for (const render::FactoryPreset& preset : render::factoryPresets()) {
        hostkit::VstPreset file = presetState(module, preset);
        hostkit::PresetDescription description;
        description.name = std::string(preset.name);
        description.comment = std::string(preset.description);
        description.pluginName = processor.name;
        description.pluginCategory = processor.subCategories;
        description.vendor = vendorOf(*module, processor);
        description.factory = true;
        file.metaInfo = hostkit::presetMetaInfoXml(hostkit::presetAttributes(description));

        const fs::path path = folder / (safeFileName(preset.name) + ".vstpreset");
        hostkit::writeVstPresetFile(path, file);
        checkReadsBack(module, path, file);
        written.push_back(path);
    }
    return written;
}

}  // namespace presets
