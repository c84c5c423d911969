// Reference counting and queryInterface for the objects the host hands to a plug-in.
//
// `class Foo final : public HostObject<IFoo, IBar>` answers IFoo, IBar and FUnknown (the
// first interface stands for FUnknown), starts with one reference for its creator and
// deletes itself when the last reference goes.
#pragma once

#include <atomic>

#include "vst3/base.h"

namespace hostkit {

template <class FirstInterface, class... OtherInterfaces>
class HostObject : public FirstInterface, public OtherInterfaces... {
public:
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override {
        if (obj == nullptr) return vst3::kInvalidArgument;
        *obj = findInterface(iid);
        if (*obj == nullptr) return vst3::kNoInterface;
        addRef();
        return vst3::kResultOk;
    }

    vst3::uint32 VST3_API addRef() override { return ++referenceCount_; }

    vst3::uint32 VST3_API release() override {
        const vst3::uint32 remaining = --referenceCount_;
        if (remaining == 0) delete this;
        return remaining;
    }

    vst3::uint32 referenceCount() const { return referenceCount_.load(); }

protected:
    HostObject() = default;
    virtual ~HostObject() = default;

private:
    void* findInterface(const vst3::TUID iid) {
        if (vst3::sameId(iid, FirstInterface::kIid) || vst3::sameId(iid, vst3::FUnknown::kIid))
            return static_cast<FirstInterface*>(this);
        void* found = nullptr;
        ((found == nullptr && vst3::sameId(iid, OtherInterfaces::kIid)
              ? found = static_cast<OtherInterfaces*>(this)
              : found),
         ...);
        return found;
    }

    std::atomic<vst3::uint32> referenceCount_{1};
};

}  // namespace hostkit
