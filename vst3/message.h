// Message family: IConnectionPoint between processor and controller, IMessage and the
// IAttributeList it carries.
#pragma once

#include "vst3/base.h"

namespace vst3 {

using AttrID = const char*;

// Key-value store of a message. Strings are UTF-16 and zero-terminated; sizes are bytes.
class IAttributeList : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

    virtual tresult VST3_API setInt(AttrID id, int64 value) = 0;                     // slot 3
    virtual tresult VST3_API getInt(AttrID id, int64* value) = 0;                    // slot 4
    virtual tresult VST3_API setFloat(AttrID id, double value) = 0;                  // slot 5
    virtual tresult VST3_API getFloat(AttrID id, double* value) = 0;                 // slot 6
    virtual tresult VST3_API setString(AttrID id, const TChar* string) = 0;          // slot 7
    virtual tresult VST3_API getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;  // slot 8
    // setBinary copies the bytes; getBinary's data stays owned by the list and is valid
    // only while the list lives.
    virtual tresult VST3_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;     // slot 9
    virtual tresult VST3_API getBinary(AttrID id, const void** data, uint32* sizeInBytes) = 0;  // slot 10

protected:
    ~IAttributeList() = default;
};

// Created by the host (IHostApplication::createInstance with kIid as class and interface).
class IMessage : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

    virtual FIDString VST3_API getMessageID() = 0;           // slot 3
    virtual void VST3_API setMessageID(FIDString id) = 0;    // slot 4
    virtual IAttributeList* VST3_API getAttributes() = 0;    // slot 5

protected:
    ~IMessage() = default;
};

// The peer a host hands to connect may be a proxy, not the other object itself.
class IConnectionPoint : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

    virtual tresult VST3_API connect(IConnectionPoint* other) = 0;     // slot 3
    virtual tresult VST3_API disconnect(IConnectionPoint* other) = 0;  // slot 4
    virtual tresult VST3_API notify(IMessage* message) = 0;            // slot 5

protected:
    ~IConnectionPoint() = default;
};

}  // namespace vst3
