// Loads the built Linux bundle exactly as a host does (dlopen, entry point, factory, class
// list, release, exit), so exports, IDs and calling conventions are proven from outside.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "vst3/factory.h"

namespace {

// The build supplies the directory as a string literal, so the test loads whatever bundle lies at
// that path.
const std::string kBundle = NIMBEL_BUNDLE_DIR;
// Must stay below kBundle: both are initialized in the order they are written, and this one reads
// the first.
const std::string kLibrary = kBundle + "/Contents/x86_64-linux/ZAVOaudio NIMBEL Native Preview.so";

using EntryFunction = bool (*)(void*);
using ExitFunction = bool (*)();
using FactoryFunction = vst3::IPluginFactory* (*)();

// A file that cannot be opened gives an empty string. The searches in the module information then
// fail, so a missing file still shows up.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Names of the dynamic symbols the library defines, as the dynamic linker sees them.
std::set<std::string> exportedSymbols() {
    std::set<std::string> names;
    // The single quotes are needed because the library name contains blanks.
    const std::string command = "nm -D --defined-only '" + kLibrary + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // An empty set differs from the expected names, so failing to run the command fails the test
    // and does not pass unnoticed.
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A defined symbol is listed as address, type and name. Lines without three fields are
        // skipped.
        if (fields >> address >> type >> name) names.insert(name);
    }
    pclose(pipe);
    return names;
}

}  // namespace

TEST(BundleLoad, ExportsExactlyTheFiveEntryPoints) {
    const std::set<std::string> expected = {"ExitDll", "GetPluginFactory", "InitDll", "ModuleEntry", "ModuleExit"};
    // Comparing whole sets catches a surplus export as well as a missing one.
    EXPECT_EQ(exportedSymbols(), expected);
}

TEST(BundleLoad, HostSequence) {
    // RTLD_NOW resolves every function symbol at once, so an unresolved one fails here and not in
    // the middle of a later call.
    void* handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto entry = reinterpret_cast<EntryFunction>(dlsym(handle, "ModuleEntry"));
    auto exit = reinterpret_cast<ExitFunction>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFunction>(dlsym(handle, "GetPluginFactory"));
    ASSERT_TRUE(entry && exit && getFactory);

    ASSERT_TRUE(entry(handle));
    vst3::IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);

    void* obj = nullptr;
    // A successful query adds a reference, which brings the count to two; the releases at the end
    // depend on that.
    ASSERT_EQ(factory->queryInterface(vst3::IPluginFactory2::kIid.bytes, &obj), vst3::kResultOk);
    auto* factory2 = static_cast<vst3::IPluginFactory2*>(obj);
    // This reuses obj for its output, which is why factory2 was taken from it first.
    EXPECT_EQ(factory->queryInterface(vst3::IPluginFactory3::kIid.bytes, &obj), vst3::kNoInterface);

    vst3::PFactoryInfo factoryInfo{};
    ASSERT_EQ(factory2->getFactoryInfo(&factoryInfo), vst3::kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "ORVIDEN");

    const std::string moduleInfo = readFile(kBundle + "/Contents/Resources/moduleinfo.json");
    // The count must be right before the loop, which asks for exactly the indices 0 and 1.
    ASSERT_EQ(factory2->countClasses(), 2);
    const char* categories[] = {"Audio Module Class", "Component Controller Class"};
    for (int index = 0; index < 2; ++index) {
        vst3::PClassInfo2 info{};
        ASSERT_EQ(factory2->getClassInfo2(index, &info), vst3::kResultOk);
        EXPECT_STREQ(info.name, "ZAVOaudio NIMBEL Native Preview");
        EXPECT_STREQ(info.category, categories[index]);
        EXPECT_STREQ(info.subCategories, "Fx|Dynamics");
        EXPECT_STREQ(info.vendor, "ORVIDEN");
        EXPECT_STREQ(info.version, "0.4.2-native-preview.1");
        // The scan file names the same class by the same ID text.
        vst3::InterfaceId id{};
        // The class ID arrives as 16 raw bytes and is copied into an InterfaceId so that idToHex
        // can turn it into text.
        std::memcpy(id.bytes, info.cid, 16);
        EXPECT_NE(moduleInfo.find(std::string("\"CID\": \"") + vst3::idToHex(id).data() + "\""), std::string::npos);
        EXPECT_NE(moduleInfo.find(std::string("\"Category\": \"") + categories[index] + "\""), std::string::npos);
    }

    // The first release gives back the reference from queryInterface, the second the one from
    // getFactory. Neither pointer may be used afterwards.
    EXPECT_EQ(factory2->release(), 1u);
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_TRUE(exit());
    // One successful entry allows one successful exit. Both calls must come before dlclose, which
    // may unload the code they point to.
    EXPECT_FALSE(exit());  // no matching entry left
    dlclose(handle);
}
