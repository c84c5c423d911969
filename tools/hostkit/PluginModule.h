// A VST 3 module loaded the way a Linux host loads it: dlopen, ModuleEntry(handle),
// GetPluginFactory; and in reverse on destruction: release the factory, ModuleExit,
// dlclose. Every object created from the factory must be released before the module
// goes, which PluginInstance ensures by sharing ownership of the module.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/ComPtr.h"
#include "vst3/factory.h"

namespace hostkit {

struct ClassEntry {
    vst3::InterfaceId cid{};
    std::string category;
    std::string name;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    vst3::int32 cardinality = 0;
    vst3::uint32 classFlags = 0;
};

class PluginModule {
public:
    // Accepts the bundle folder (<name>.vst3) or the shared library inside it.
    // Throws HostError with a one-line reason when the module does not load.
    static std::shared_ptr<PluginModule> load(const std::filesystem::path& bundleOrLibrary);

    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    vst3::IPluginFactory& factory() const { return *factory_; }
    const std::filesystem::path& libraryPath() const { return libraryPath_; }

    // The classes the factory lists, with the PClassInfo2 details where it offers them.
    std::vector<ClassEntry> classes() const;
    // The first class of the category; throws HostError when there is none.
    ClassEntry findClass(std::string_view category) const;

    // The library file a bundle folder holds for this machine.
    static std::filesystem::path libraryInBundle(const std::filesystem::path& bundle);

private:
    PluginModule() = default;

    std::filesystem::path libraryPath_;
    void* handle_ = nullptr;
    bool (*moduleExit_)() = nullptr;
    ComPtr<vst3::IPluginFactory> factory_;
};

}  // namespace hostkit
