#pragma once
// A counted reference to a VST 3 object: holds one reference and releases it when it goes.
// Copying adds a reference, so a copy taken before a call into the host keeps the object
// alive even if the host replaces the stored one from inside that call.

#include <utility>

#include "vst3/base.h"

namespace zavo::foundation {

template <typename Interface>
class CountedRef {
public:
    CountedRef() noexcept = default;
    CountedRef(const CountedRef& other) noexcept : object_(other.object_) { retain(); }
    CountedRef(CountedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~CountedRef() { reset(); }

    CountedRef& operator=(CountedRef other) noexcept {
        // The old object is released when `other` goes, after this one holds the new one.
        std::swap(object_, other.object_);
        return *this;
    }

    // Takes an additional reference on an object the caller only borrows.
    static CountedRef share(Interface* object) noexcept {
        CountedRef ref;
        ref.object_ = object;
        ref.retain();
        return ref;
    }

    // Takes over the reference the caller already holds (e.g. from queryInterface).
    static CountedRef adopt(Interface* object) noexcept {
        CountedRef ref;
        ref.object_ = object;
        return ref;
    }

    // Asks object for Interface; empty when object is null or does not answer.
    static CountedRef query(vst3::FUnknown* object) noexcept {
        if (object == nullptr) return {};
        void* answer = nullptr;
        if (object->queryInterface(Interface::kIid.bytes, &answer) != vst3::kResultOk) return {};
        return adopt(static_cast<Interface*>(answer));
    }

    void reset() noexcept {
        if (Interface* old = std::exchange(object_, nullptr)) old->release();
    }

    Interface* get() const noexcept { return object_; }
    Interface* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    void retain() noexcept {
        if (object_ != nullptr) object_->addRef();
    }

    Interface* object_ = nullptr;
};

}  // namespace zavo::foundation
