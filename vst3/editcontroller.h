// Edit-controller family: IEditController(2), the host's IComponentHandler(2),
// ParameterInfo and its flags, restart flags, IMidiMapping and the IUnitInfo ID.
#pragma once

#include "vst3/base.h"
#include "vst3/factory.h"
#include "vst3/stream.h"
#include "vst3/view.h"

namespace vst3 {

inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr ParamID kMaxParamId = 0x7FFFFFFFu;  // IDs above belong to hosts
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;

// View name for IEditController::createView.
inline constexpr const char* kEditorViewType = "editor";

// Knob modes (IEditController2::setKnobMode)
inline constexpr KnobMode kCircularMode = 0;
inline constexpr KnobMode kRelativCircularMode = 1;
inline constexpr KnobMode kLinearMode = 2;

// Flags of IComponentHandler::restartComponent.
inline constexpr int32 kReloadComponent = 1 << 0;
inline constexpr int32 kIoChanged = 1 << 1;
inline constexpr int32 kParamValuesChanged = 1 << 2;
inline constexpr int32 kLatencyChanged = 1 << 3;
inline constexpr int32 kParamTitlesChanged = 1 << 4;
inline constexpr int32 kMidiCCAssignmentChanged = 1 << 5;
inline constexpr int32 kNoteExpressionChanged = 1 << 6;
inline constexpr int32 kIoTitlesChanged = 1 << 7;
inline constexpr int32 kPrefetchableSupportChanged = 1 << 8;
inline constexpr int32 kRoutingInfoChanged = 1 << 9;
inline constexpr int32 kKeyswitchChanged = 1 << 10;
inline constexpr int32 kParamIDMappingChanged = 1 << 11;

#pragma pack(push, 16)

struct ParameterInfo {
    // flags; undefined bits are reserved
    static constexpr int32 kNoFlags = 0;
    static constexpr int32 kCanAutomate = 1 << 0;
    static constexpr int32 kIsReadOnly = 1 << 1;
    static constexpr int32 kIsWrapAround = 1 << 2;
    static constexpr int32 kIsList = 1 << 3;
    static constexpr int32 kIsHidden = 1 << 4;
    static constexpr int32 kIsProgramChange = 1 << 15;
    static constexpr int32 kIsBypass = 1 << 16;

    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;  // 0 continuous, 1 toggle, n: n + 1 discrete values
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, id) == 0);
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260);
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);

#pragma pack(pop)

// Implemented by the host; the plug-in calls it from the UI thread only.
class IComponentHandler : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

    virtual tresult VST3_API beginEdit(ParamID id) = 0;                                // slot 3
    virtual tresult VST3_API performEdit(ParamID id, ParamValue valueNormalized) = 0;  // slot 4
    virtual tresult VST3_API endEdit(ParamID id) = 0;                                  // slot 5
    virtual tresult VST3_API restartComponent(int32 flags) = 0;                        // slot 6

protected:
    ~IComponentHandler() = default;
};

// Queried from the IComponentHandler object.
class IComponentHandler2 : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);

    virtual tresult VST3_API setDirty(TBool state) = 0;             // slot 3
    virtual tresult VST3_API requestOpenEditor(FIDString name) = 0;  // slot 4
    virtual tresult VST3_API startGroupEdit() = 0;                   // slot 5
    virtual tresult VST3_API finishGroupEdit() = 0;                  // slot 6

protected:
    ~IComponentHandler2() = default;
};

class IEditController : public IPluginBase {
public:
    static constexpr InterfaceId kIid = makeId(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

    virtual tresult VST3_API setComponentState(IBStream* state) = 0;  // slot 5
    virtual tresult VST3_API setState(IBStream* state) = 0;           // slot 6
    virtual tresult VST3_API getState(IBStream* state) = 0;           // slot 7
    virtual int32 VST3_API getParameterCount() = 0;                   // slot 8
    virtual tresult VST3_API getParameterInfo(int32 paramIndex, ParameterInfo* info) = 0;  // slot 9 (out)
    virtual tresult VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                   String128 string) = 0;  // slot 10 (out)
    virtual tresult VST3_API getParamValueByString(ParamID id, TChar* string,
                                                   ParamValue* valueNormalized) = 0;  // slot 11 (out)
    virtual ParamValue VST3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;  // slot 12
    virtual ParamValue VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;       // slot 13
    virtual ParamValue VST3_API getParamNormalized(ParamID id) = 0;                                  // slot 14
    virtual tresult VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;                   // slot 15
    virtual tresult VST3_API setComponentHandler(IComponentHandler* handler) = 0;                    // slot 16
    // Returns a view holding one reference for the host, or null.
    virtual IPlugView* VST3_API createView(FIDString name) = 0;  // slot 17

protected:
    ~IEditController() = default;
};

// Derives from FUnknown, not IEditController.
class IEditController2 : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);

    virtual tresult VST3_API setKnobMode(KnobMode mode) = 0;    // slot 3
    virtual tresult VST3_API openHelp(TBool onlyCheck) = 0;      // slot 4
    virtual tresult VST3_API openAboutBox(TBool onlyCheck) = 0;  // slot 5

protected:
    ~IEditController2() = default;
};

class IMidiMapping : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

    virtual tresult VST3_API getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                         CtrlNumber midiControllerNumber,
                                                         ParamID* id) = 0;  // slot 3 (out)

protected:
    ~IMidiMapping() = default;
};

// Only the ID is declared: it lets queryInterface recognise (and decline) the request.
struct IUnitInfo {
    static constexpr InterfaceId kIid = makeId(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
};

}  // namespace vst3
