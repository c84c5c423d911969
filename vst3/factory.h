// Plug-in factory family: IPluginBase, IPluginFactory 1 to 3 and the class-info records.
#pragma once

#include "vst3/base.h"

namespace vst3 {

// Category texts of the two classes a VST 3 effect is made of.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
// With its terminator this text takes 27 bytes, so it fits the 32 of PClassInfo::category.
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";

#pragma pack(push, 16)

// The texts are stored inline, so the record owns them and a terminator has to fit within each
// size. They add up to 64 + 256 + 128 = 448, which is where flags begins.
struct PFactoryInfo {
    static constexpr int32 kNoFlags = 0;
    static constexpr int32 kClassesDiscardable = 1;
    static constexpr int32 kLicenseCheck = 2;  // deprecated, ignored by current hosts
    // The flag values are single bits to be joined with OR: this one and kUnicode together give
    // 24.
    static constexpr int32 kComponentNonDiscardable = 8;
    static constexpr int32 kUnicode = 16;  // the class texts are also offered as UTF-16

    static constexpr int32 kNameSize = 64;
    static constexpr int32 kURLSize = 256;
    static constexpr int32 kEmailSize = 128;

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, vendor) == 0);
static_assert(offsetof(PFactoryInfo, url) == 64);
static_assert(offsetof(PFactoryInfo, email) == 320);
static_assert(offsetof(PFactoryInfo, flags) == 448);

// One record describes one class of the factory. The host reads it to pick a class and then passes
// its cid to createInstance.
struct PClassInfo {
    // The largest int32, meaning that the number of instances is not limited.
    static constexpr int32 kManyInstances = 0x7FFFFFFF;  // cardinality
    static constexpr int32 kCategorySize = 32;
    static constexpr int32 kNameSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cid) == 0);
static_assert(offsetof(PClassInfo, cardinality) == 16);
static_assert(offsetof(PClassInfo, category) == 20);
static_assert(offsetof(PClassInfo, name) == 52);

// classFlags of PClassInfo2 / PClassInfoW.
inline constexpr uint32 kDistributable = 1;
inline constexpr uint32 kSimpleModeSupported = 2;

// The first four fields sit at the same offsets as in PClassInfo (0, 16, 20 and 52), and the
// additions start at 116, exactly where that record ends.
struct PClassInfo2 {
    // Taken from PClassInfo so that the common leading part can't drift apart.
    static constexpr int32 kCategorySize = PClassInfo::kCategorySize;
    static constexpr int32 kNameSize = PClassInfo::kNameSize;
    static constexpr int32 kVendorSize = 64;
    static constexpr int32 kVersionSize = 64;
    static constexpr int32 kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
    uint32 classFlags;
    // One flat text, not an array of entries: the example needs 12 of the 128 bytes, terminator
    // included.
    char8 subCategories[kSubCategoriesSize];  // joined with '|', e.g. "Fx|Dynamics"
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, cid) == 0);
static_assert(offsetof(PClassInfo2, cardinality) == 16);
static_assert(offsetof(PClassInfo2, category) == 20);
static_assert(offsetof(PClassInfo2, name) == 52);
static_assert(offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);

// Like PClassInfo2 with UTF-16 texts; category and sub-categories stay 8-bit.
struct PClassInfoW {
    // These sizes count elements, not bytes. For the char16 fields the byte size is double, so a
    // copy bounded by sizeof but counting characters would run past the end.
    static constexpr int32 kCategorySize = PClassInfo::kCategorySize;
    static constexpr int32 kNameSize = PClassInfo::kNameSize;
    static constexpr int32 kVendorSize = 64;
    static constexpr int32 kVersionSize = 64;
    static constexpr int32 kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    // 64 UTF-16 units take 128 bytes, so classFlags moves to 52 + 128 = 180 instead of 116. From
    // here on the layout no longer matches PClassInfo2, and neither record may be cast to the
    // other.
    char16 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];
};
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, cid) == 0);
static_assert(offsetof(PClassInfoW, cardinality) == 16);
static_assert(offsetof(PClassInfoW, category) == 20);
static_assert(offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdkVersion) == 568);

#pragma pack(pop)

// Base of the processor and controller objects: the host's first and last calls.
class IPluginBase : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

    // Interfaces derived from this one, such as IEditController, continue at slot 5, so adding a
    // method here would shift their slots too. An object that keeps context must hold its own
    // reference to it.
    virtual tresult VST3_API initialize(FUnknown* context) = 0;  // slot 3
    // The counterpart of initialize, and the place to release references to the host taken there,
    // since the object itself may live on until its last release.
    virtual tresult VST3_API terminate() = 0;                    // slot 4

protected:
    ~IPluginBase() = default;
};

// The host asks for the class count, reads one record per index and then creates objects by cid.
// An index only serves the listing; creation goes by ID.
class IPluginFactory : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

    virtual tresult VST3_API getFactoryInfo(PFactoryInfo* info) = 0;             // slot 3
    virtual int32 VST3_API countClasses() = 0;                                   // slot 4
    // Valid indices run from 0 to countClasses() - 1. The caller owns the record and the factory
    // fills it.
    virtual tresult VST3_API getClassInfo(int32 index, PClassInfo* info) = 0;    // slot 5
    // cid and iid point to 16-byte IDs, not to text.
    virtual tresult VST3_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;  // slot 6

protected:
    ~IPluginFactory() = default;
};

// Extends by inheritance: slots 3 to 6 stay as they were and the new method is appended, so a host
// that knows only IPluginFactory can use the same object.
class IPluginFactory2 : public IPluginFactory {
public:
    // Each factory level has its own ID, so a host can query for the newest one it knows and fall
    // back to an older one if that is declined.
    static constexpr InterfaceId kIid = makeId(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

    virtual tresult VST3_API getClassInfo2(int32 index, PClassInfo2* info) = 0;  // slot 7

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr InterfaceId kIid = makeId(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

    // Uses the same index range as getClassInfo, but needs a PClassInfoW, at 696 bytes the largest
    // of the three class records.
    virtual tresult VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;  // slot 8
    // Hands the context to the factory itself, separately from the one each object gets in
    // initialize. On Linux it can also be queried for Linux::IRunLoop.
    virtual tresult VST3_API setHostContext(FUnknown* context) = 0;                    // slot 9

protected:
    ~IPluginFactory3() = default;
};

}  // namespace vst3
