#include "module/ModuleEntry.h"

#include <atomic>
#include <cstdint>

namespace nimbelmodule {
namespace {
std::atomic<int32_t> loadCount{0};
}

bool enterModule() {
    loadCount.fetch_add(1);
    return true;
}

bool exitModule() {
    int32_t current = loadCount.load();
    while (current > 0) {
        // On contention compare_exchange reloads current and we try again.
        if (loadCount.compare_exchange_weak(current, current - 1)) return true;
    }
    return false;
}

int moduleLoadCount() { return loadCount.load(); }

}  // namespace nimbelmodule
