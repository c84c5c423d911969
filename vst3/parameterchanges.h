// Parameter-change family: the automation queues the host hands to process().
// Both objects belong to the host and are valid only during that process call.
#pragma once

#include "vst3/base.h"

namespace vst3 {

// The points of one parameter inside one block, ordered by sample offset.
class IParamValueQueue : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

    virtual ParamID VST3_API getParameterId() = 0;                                              // slot 3
    virtual int32 VST3_API getPointCount() = 0;                                                 // slot 4
    virtual tresult VST3_API getPoint(int32 index, int32* sampleOffset, ParamValue* value) = 0;  // slot 5
    virtual tresult VST3_API addPoint(int32 sampleOffset, ParamValue value, int32* index) = 0;   // slot 6

protected:
    ~IParamValueQueue() = default;
};

// One queue per changed parameter.
class IParameterChanges : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

    virtual int32 VST3_API getParameterCount() = 0;                      // slot 3
    virtual IParamValueQueue* VST3_API getParameterData(int32 index) = 0;  // slot 4
    // The ID is passed by address, not by value.
    virtual IParamValueQueue* VST3_API addParameterData(const ParamID* id, int32* index) = 0;  // slot 5

protected:
    ~IParameterChanges() = default;
};

}  // namespace vst3
