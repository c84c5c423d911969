// Host family: IHostApplication (the context given to initialize) and
// IPlugInterfaceSupport.
#pragma once

#include "vst3/base.h"

namespace vst3 {

class IHostApplication : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

    virtual tresult VST3_API getName(String128 name) = 0;  // slot 3 (out)
    // Creates host objects such as IMessage; cid and iid point to 16-byte IDs.
    virtual tresult VST3_API createInstance(TUID cid, TUID iid, void** obj) = 0;  // slot 4

protected:
    ~IHostApplication() = default;
};

class IPlugInterfaceSupport : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);

    virtual tresult VST3_API isPlugInterfaceSupported(const TUID iid) = 0;  // slot 3

protected:
    ~IPlugInterfaceSupport() = default;
};

}  // namespace vst3
