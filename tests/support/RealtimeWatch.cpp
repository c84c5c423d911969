// The counting allocation and lock functions behind RealtimeWatch.h. Link this file into an
// executable of its own: it replaces that executable's global allocation functions.

#include "support/RealtimeWatch.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace nimbeltest::realtime {
namespace {
// Plain thread-local counters: constant-initialised, so reading them never allocates.
thread_local bool watching = false;
thread_local long allocationsWhileWatching = 0;
thread_local long locksWhileWatching = 0;
}  // namespace

void startWatching() noexcept { watching = true; }
void stopWatching() noexcept { watching = false; }
long allocationCount() noexcept { return allocationsWhileWatching; }
long lockCount() noexcept { return locksWhileWatching; }

namespace {
void* countedAllocation(std::size_t size) noexcept {
    if (watching) ++allocationsWhileWatching;
    return std::malloc(size == 0 ? 1 : size);
}

void countedRelease(void* pointer) noexcept {
    if (pointer != nullptr && watching) ++allocationsWhileWatching;
    std::free(pointer);
}

void* countedAlignedAllocation(std::size_t size, std::align_val_t alignment) noexcept {
    if (watching) ++allocationsWhileWatching;
    const auto align = static_cast<std::size_t>(alignment);
#ifdef _WIN32
    return _aligned_malloc(size == 0 ? 1 : size, align);
#else
    void* pointer = nullptr;
    return posix_memalign(&pointer, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) == 0 ? pointer : nullptr;
#endif
}

void countedAlignedRelease(void* pointer) noexcept {
    if (pointer != nullptr && watching) ++allocationsWhileWatching;
#ifdef _WIN32
    _aligned_free(pointer);
#else
    std::free(pointer);
#endif
}

void* orThrow(void* pointer) {
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}
}  // namespace

#if defined(__linux__)
namespace {
using MutexLock = int (*)(pthread_mutex_t*);
MutexLock realMutexLock() {
    static const MutexLock real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}
[[maybe_unused]] const MutexLock resolvedBeforeAnyWatch = realMutexLock();
}  // namespace

void countLock() noexcept {
    if (watching) ++locksWhileWatching;
}
#endif

}  // namespace nimbeltest::realtime

using nimbeltest::realtime::countedAlignedAllocation;
using nimbeltest::realtime::countedAlignedRelease;
using nimbeltest::realtime::countedAllocation;
using nimbeltest::realtime::countedRelease;
using nimbeltest::realtime::orThrow;

void* operator new(std::size_t size) { return orThrow(countedAllocation(size)); }
void* operator new[](std::size_t size) { return orThrow(countedAllocation(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return orThrow(countedAlignedAllocation(size, alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return orThrow(countedAlignedAllocation(size, alignment)); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return countedAlignedAllocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return countedAlignedAllocation(size, alignment);
}
void operator delete(void* pointer) noexcept { countedRelease(pointer); }
void operator delete[](void* pointer) noexcept { countedRelease(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { countedRelease(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { countedRelease(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { countedRelease(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { countedRelease(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { countedAlignedRelease(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { countedAlignedRelease(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { countedAlignedRelease(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { countedAlignedRelease(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { countedAlignedRelease(pointer); }
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { countedAlignedRelease(pointer); }

#if defined(__linux__)
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    nimbeltest::realtime::countLock();
    return nimbeltest::realtime::realMutexLock()(mutex);
}
#endif
