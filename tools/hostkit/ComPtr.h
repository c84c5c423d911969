// Owning pointer to a reference-counted VST 3 interface.
//
// Holds exactly one reference: copying adds one, destruction releases it. Objects that
// come back from createInstance or queryInterface already carry the caller's reference
// and are taken over with adopt(); borrowed pointers (method arguments) with share().
#pragma once

#include <utility>

#include "vst3/base.h"

namespace hostkit {

template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : pointer_(other.pointer_) { addRefIfSet(); }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    template <class Derived>
    ComPtr(ComPtr<Derived> other) : pointer_(other.detach()) {}  // NOLINT: implicit upcast
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }

    // Takes over the reference the caller already owns.
    static ComPtr adopt(Interface* pointer) {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }

    // Adds a reference of its own to a borrowed pointer.
    static ComPtr share(Interface* pointer) {
        ComPtr result;
        result.pointer_ = pointer;
        result.addRefIfSet();
        return result;
    }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    Interface& operator*() const { return *pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    void reset() {
        if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->release();
    }

    // Gives up ownership without releasing; the caller now owns the reference.
    Interface* detach() { return std::exchange(pointer_, nullptr); }

    // Asks the object for another of its interfaces; empty when it does not answer.
    template <class Other>
    ComPtr<Other> query() const {
        if (pointer_ == nullptr) return {};
        void* found = nullptr;
        if (pointer_->queryInterface(Other::kIid.bytes, &found) != vst3::kResultOk || found == nullptr)
            return {};
        return ComPtr<Other>::adopt(static_cast<Other*>(found));
    }

private:
    void addRefIfSet() {
        if (pointer_ != nullptr) pointer_->addRef();
    }

    Interface* pointer_ = nullptr;
};

// Creates a host object (which starts with one reference) and takes that reference over.
template <class Object, class... Arguments>
ComPtr<Object> makeHostObject(Arguments&&... arguments) {
    return ComPtr<Object>::adopt(new Object(std::forward<Arguments>(arguments)...));
}

}  // namespace hostkit
