// The plug-in library's exported entry points; nothing else leaves the library.

#include <new>

#include "module/ModuleEntry.h"
#include "module/PluginFactory.h"

#if defined(_WIN32)
#define NIMBEL_EXPORT extern "C" __declspec(dllexport)
#else
#define NIMBEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

NIMBEL_EXPORT bool InitDll() { return nimbelmodule::enterModule(); }
NIMBEL_EXPORT bool ExitDll() { return nimbelmodule::exitModule(); }

#if !defined(_WIN32)
// Linux hosts call these instead of InitDll/ExitDll, with the same counting.
NIMBEL_EXPORT bool ModuleEntry(void*) { return nimbelmodule::enterModule(); }
NIMBEL_EXPORT bool ModuleExit() { return nimbelmodule::exitModule(); }
#endif

// A new factory on every call, owned by the caller; null when memory is short.
NIMBEL_EXPORT vst3::IPluginFactory* GetPluginFactory() {
    return new (std::nothrow) nimbelmodule::PluginFactory();
}
