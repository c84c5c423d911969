#include "hostkit/PluginModule.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/utsname.h>
#endif

#include <cstring>

#include "hostkit/HostError.h"

namespace hostkit {

namespace fs = std::filesystem;
using namespace vst3;

namespace {

std::string fixedText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

#ifdef _WIN32
// Windows hosts: LoadLibrary, InitDll, GetPluginFactory; ExitDll and FreeLibrary at the end.
void* openLibrary(const fs::path& library) { return LoadLibraryW(library.wstring().c_str()); }
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
void* symbolOf(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
std::string openError() { return "system error " + std::to_string(GetLastError()); }
#else
void* openLibrary(const fs::path& library) { return dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL); }
void closeLibrary(void* handle) { dlclose(handle); }
void* symbolOf(void* handle, const char* name) { return dlsym(handle, name); }
std::string openError() {
    const char* reason = dlerror();
    return reason != nullptr ? reason : "unknown reason";
}

std::string machineName() {
    utsname names{};
    if (uname(&names) != 0) return "x86_64";
    return names.machine;
}
#endif

// Built by appending: GCC 12 warns falsely (-Wrestrict) about "'" + std::string at -O2.
std::string quoted(const fs::path& path) {
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

// The library is closed again if loading fails half-way.
struct LibraryHandle {
    void* handle = nullptr;
    ~LibraryHandle() {
        if (handle != nullptr) closeLibrary(handle);
    }
};

template <class Function>
Function lookUp(void* handle, const char* name, const fs::path& library) {
    void* symbol = symbolOf(handle, name);
    if (symbol == nullptr)
        throw HostError("plug-in " + quoted(library) + " does not export the entry point " + name);
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

fs::path PluginModule::libraryInBundle(const fs::path& bundle) {
    const fs::path bundleName = bundle.filename().empty() ? bundle.parent_path().filename() : bundle.filename();
#ifdef _WIN32
    return bundle / "Contents" / "x86_64-win" / bundleName;
#else
    return bundle / "Contents" / (machineName() + "-linux") / (bundleName.stem().string() + ".so");
#endif
}

std::shared_ptr<PluginModule> PluginModule::load(const fs::path& bundleOrLibrary) {
    std::error_code error;
    if (!fs::exists(bundleOrLibrary, error))
        throw HostError("plug-in bundle " + quoted(bundleOrLibrary) + " does not exist");
    const fs::path library =
        fs::is_directory(bundleOrLibrary, error) ? libraryInBundle(bundleOrLibrary) : bundleOrLibrary;
    if (!fs::is_regular_file(library, error))
        throw HostError("plug-in bundle " + quoted(bundleOrLibrary) + " holds no library " + quoted(library));

    LibraryHandle opened{openLibrary(library)};
    if (opened.handle == nullptr) throw HostError("cannot load plug-in " + quoted(library) + ": " + openError());

    // A host requires all three entry points before it calls any of them.
#ifdef _WIN32
    // InitDll and ExitDll are optional on Windows.
    const auto initDll = reinterpret_cast<bool (*)()>(symbolOf(opened.handle, "InitDll"));
    const auto moduleExit = reinterpret_cast<bool (*)()>(symbolOf(opened.handle, "ExitDll"));
    const auto getFactory = lookUp<IPluginFactory* (*)()>(opened.handle, "GetPluginFactory", library);
    if (initDll != nullptr && !initDll())
        throw HostError("plug-in " + quoted(library) + " refused to load (InitDll returned false)");
#else
    const auto moduleEntry = lookUp<bool (*)(void*)>(opened.handle, "ModuleEntry", library);
    const auto moduleExit = lookUp<bool (*)()>(opened.handle, "ModuleExit", library);
    const auto getFactory = lookUp<IPluginFactory* (*)()>(opened.handle, "GetPluginFactory", library);
    if (!moduleEntry(opened.handle))
        throw HostError("plug-in " + quoted(library) + " refused to load (ModuleEntry returned false)");
#endif
    IPluginFactory* factory = getFactory();
    if (factory == nullptr) {
        if (moduleExit != nullptr) moduleExit();
        throw HostError("plug-in " + quoted(library) + " returned no factory");
    }

    std::shared_ptr<PluginModule> module(new PluginModule());
    module->libraryPath_ = library;
    module->handle_ = std::exchange(opened.handle, nullptr);
    module->moduleExit_ = moduleExit;
    module->factory_ = ComPtr<IPluginFactory>::adopt(factory);
    return module;
}

PluginModule::~PluginModule() {
    factory_.reset();
    if (moduleExit_ != nullptr) moduleExit_();
    if (handle_ != nullptr) closeLibrary(handle_);
}

std::vector<ClassEntry> PluginModule::classes() const {
    const ComPtr<IPluginFactory2> factory2 = ComPtr<IPluginFactory>::share(factory_.get()).query<IPluginFactory2>();
    std::vector<ClassEntry> entries;
    const int32 count = factory_->countClasses();
    for (int32 index = 0; index < count; ++index) {
        ClassEntry entry;
        PClassInfo2 info2{};
        PClassInfo info{};
        if (factory2 && factory2->getClassInfo2(index, &info2) == kResultOk) {
            std::memcpy(entry.cid.bytes, info2.cid, sizeof info2.cid);
            entry.cardinality = info2.cardinality;
            entry.category = fixedText(info2.category, sizeof info2.category);
            entry.name = fixedText(info2.name, sizeof info2.name);
            entry.classFlags = info2.classFlags;
            entry.subCategories = fixedText(info2.subCategories, sizeof info2.subCategories);
            entry.vendor = fixedText(info2.vendor, sizeof info2.vendor);
            entry.version = fixedText(info2.version, sizeof info2.version);
            entry.sdkVersion = fixedText(info2.sdkVersion, sizeof info2.sdkVersion);
        } else if (factory_->getClassInfo(index, &info) == kResultOk) {
            std::memcpy(entry.cid.bytes, info.cid, sizeof info.cid);
            entry.cardinality = info.cardinality;
            entry.category = fixedText(info.category, sizeof info.category);
            entry.name = fixedText(info.name, sizeof info.name);
        } else {
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

ClassEntry PluginModule::findClass(std::string_view category) const {
    for (const ClassEntry& entry : classes())
        if (entry.category == category) return entry;
    throw HostError("plug-in " + quoted(libraryPath_) + " offers no class of category '" + std::string(category) + "'");
}

}  // namespace hostkit
