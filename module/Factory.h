#pragma once
// The plug-in factory: a generic template over a compile-time class description and the
// two class types. It holds nothing but its reference count; every answer comes from the
// description, so any thread may ask.

#include <atomic>
#include <cstring>
#include <new>

#include "vst3/factory.h"

namespace zavo::foundation {

namespace detail {
// Copies a text into a fixed-size record field and zero-fills the rest of the field.
template <std::size_t N>
void copyField(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::size_t length = std::strlen(text);
    if (length > N - 1) length = N - 1;
    std::memcpy(field, text, length);
}
}  // namespace detail

template <class Descriptor, class Processor, class Controller>
class Factory final : public vst3::IPluginFactory2 {
public:
    Factory() = default;
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override {
        if (obj == nullptr) return vst3::kInvalidArgument;
        *obj = nullptr;
        if (vst3::sameId(iid, vst3::IPluginFactory2::kIid) || vst3::sameId(iid, vst3::IPluginFactory::kIid) ||
            vst3::sameId(iid, vst3::FUnknown::kIid)) {
            addRef();
            *obj = static_cast<vst3::IPluginFactory2*>(this);
            return vst3::kResultOk;
        }
        return vst3::kNoInterface;
    }

    vst3::uint32 VST3_API addRef() override { return referenceCount.fetch_add(1) + 1; }

    vst3::uint32 VST3_API release() override {
        const vst3::uint32 remaining = referenceCount.fetch_sub(1) - 1;
        if (remaining == 0) delete this;
        return remaining;
    }

    vst3::tresult VST3_API getFactoryInfo(vst3::PFactoryInfo* info) override {
        if (info == nullptr) return vst3::kInvalidArgument;
        detail::copyField(info->vendor, Descriptor::kVendor);
        detail::copyField(info->url, Descriptor::kUrl);
        detail::copyField(info->email, Descriptor::kEmail);
        info->flags = vst3::PFactoryInfo::kUnicode;
        return vst3::kResultOk;
    }

    vst3::int32 VST3_API countClasses() override { return Descriptor::kClassCount; }

    vst3::tresult VST3_API getClassInfo(vst3::int32 index, vst3::PClassInfo* info) override {
        if (info == nullptr || !validIndex(index)) return vst3::kInvalidArgument;
        fillBasicClassInfo(index, *info);
        return vst3::kResultOk;
    }

    vst3::tresult VST3_API getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) override {
        if (info == nullptr || !validIndex(index)) return vst3::kInvalidArgument;
        fillBasicClassInfo(index, *info);
        info->classFlags = Descriptor::kClassFlags;
        detail::copyField(info->subCategories, Descriptor::kSubCategories);
        detail::copyField(info->vendor, Descriptor::kVendor);
        detail::copyField(info->version, Descriptor::kVersion);
        detail::copyField(info->sdkVersion, Descriptor::kSdkVersion);
        return vst3::kResultOk;
    }

    vst3::tresult VST3_API createInstance(vst3::FIDString cid, vst3::FIDString iid, void** obj) override {
        if (cid == nullptr || iid == nullptr || obj == nullptr) return vst3::kInvalidArgument;
        *obj = nullptr;
        if (vst3::sameId(cid, Descriptor::kClasses[Descriptor::kProcessorIndex].classId))
            return createAndQuery<Processor>(iid, obj);
        if (vst3::sameId(cid, Descriptor::kClasses[Descriptor::kControllerIndex].classId))
            return createAndQuery<Controller>(iid, obj);
        return vst3::kNoInterface;
    }

private:
    static bool validIndex(vst3::int32 index) { return index >= 0 && index < Descriptor::kClassCount; }

    // The fields PClassInfo and PClassInfo2 share.
    template <class ClassInfo>
    static void fillBasicClassInfo(vst3::int32 index, ClassInfo& info) {
        const auto& description = Descriptor::kClasses[index];
        vst3::copyId(description.classId, info.cid);
        info.cardinality = Descriptor::kCardinality;
        detail::copyField(info.category, description.category);
        detail::copyField(info.name, Descriptor::kName);
    }

    // The new object starts with one reference; the query adds the caller's, and dropping
    // the creation reference leaves the caller as sole owner (or destroys the object when
    // the interface is not offered).
    template <class Object>
    static vst3::tresult createAndQuery(vst3::FIDString iid, void** obj) {
        Object* instance = nullptr;
        try {
            instance = new (std::nothrow) Object();
        } catch (...) {
            return vst3::kOutOfMemory;
        }
        if (instance == nullptr) return vst3::kOutOfMemory;
        const vst3::tresult result = instance->queryInterface(iid, obj);
        instance->release();
        if (result != vst3::kResultOk) {
            *obj = nullptr;
            return vst3::kNoInterface;
        }
        return vst3::kResultOk;
    }

    ~Factory() = default;

    std::atomic<vst3::uint32> referenceCount{1};
};

}  // namespace zavo::foundation
