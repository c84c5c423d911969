// Interface IDs (byte order, text form, comparison) and result codes of the VST 3 layer.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vst3/component.h"
#include "vst3/editcontroller.h"
#include "vst3/events.h"
#include "vst3/factory.h"
#include "vst3/host.h"
#include "vst3/message.h"
#include "vst3/parameterchanges.h"
#include "vst3/stream.h"
#include "vst3/view.h"

namespace {

using namespace vst3;

std::vector<unsigned> bytesOf(const InterfaceId& id) {
    std::vector<unsigned> bytes;
    for (char c : id.bytes) bytes.push_back(static_cast<unsigned char>(c));
    return bytes;
}

const std::vector<unsigned> kFUnknownBytes = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
const std::vector<unsigned> kComponentGuidBytes = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                                   0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
const std::vector<unsigned> kComponentBigEndianBytes = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                                        0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};

TEST(InterfaceIdBytes, BothByteOrdersMatchTheWorkedExamples) {
    const uint32 component[4] = {0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
    EXPECT_EQ(bytesOf(makeIdInOrder(IdByteOrder::comGuid, component[0], component[1], component[2],
                                    component[3])),
              kComponentGuidBytes);
    EXPECT_EQ(bytesOf(makeIdInOrder(IdByteOrder::bigEndianWords, component[0], component[1],
                                    component[2], component[3])),
              kComponentBigEndianBytes);
    for (IdByteOrder order : {IdByteOrder::comGuid, IdByteOrder::bigEndianWords}) {
        EXPECT_EQ(bytesOf(makeIdInOrder(order, 0, 0, 0xC0000000, 0x00000046)), kFUnknownBytes);
    }
}

TEST(InterfaceIdBytes, PlatformUsesItsOwnOrder) {
    EXPECT_EQ(bytesOf(FUnknown::kIid), kFUnknownBytes);
#ifdef _WIN32
    EXPECT_EQ(bytesOf(IComponent::kIid), kComponentGuidBytes);
#else
    EXPECT_EQ(bytesOf(IComponent::kIid), kComponentBigEndianBytes);
#endif
}

// Every ID as the four words of its declaration; the text form must give them back on
// every platform, and no two interfaces may share an ID (a derived interface that forgot
// its own kIid would silently carry its base's).
struct NamedId {
    InterfaceId id;
    const char* words;
};
const NamedId kAllInterfaceIds[] = {
    {FUnknown::kIid, "0000000000000000C000000000000046"},
    {IPluginBase::kIid, "22888DDB156E45AE8358B34808190625"},
    {IPluginFactory::kIid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
    {IPluginFactory2::kIid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
    {IPluginFactory3::kIid, "4555A2ABC1234E579B12291036878931"},
    {IComponent::kIid, "E831FF31F2D54301928EBBEE25697802"},
    {IAudioProcessor::kIid, "42043F99B7DA453CA569E79D9AAEC33D"},
    {IProcessContextRequirements::kIid, "2A654303EF764E3D95B5FE83730EF6D0"},
    {IConnectionPoint::kIid, "70A4156F6E6E4026989148BFAA60D8D1"},
    {IMessage::kIid, "936F033BC6C047DBBB0882F813C1E613"},
    {IAttributeList::kIid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
    {IEditController::kIid, "DCD7BBE37742448DA874AACC979C759E"},
    {IEditController2::kIid, "7F4EFE59F3204967AC27A3AEAFB63038"},
    {IComponentHandler::kIid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
    {IComponentHandler2::kIid, "F040B4B3A36045ECABCDC045B4D5A2CC"},
    {IHostApplication::kIid, "58E595CCDB2D49698B6AAF8C36A664E5"},
    {IPlugView::kIid, "5BC32507D06049EAA6151B522B755B29"},
    {IPlugFrame::kIid, "367FAF01AFA946938D4DA2A0ED0882A3"},
    {IPlugViewContentScaleSupport::kIid, "65ED96908AC445258AADEF7A72EA703F"},
    {IBStream::kIid, "C3BF6EA2309947529B6BF9901EE33E9B"},
    {ISizeableStream::kIid, "04F9549EE02F4E6E87E86A8747F4E17F"},
    {IParameterChanges::kIid, "A47796630BB64A56B44384A8466FEB9D"},
    {IParamValueQueue::kIid, "01263A18ED074F6F98C9D3564686F9BA"},
    {IEventList::kIid, "3A2C4214346349FEB2C4F397B9695A44"},
    {IUnitInfo::kIid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
    {IMidiMapping::kIid, "DF0FF9F749B74669B63AB7327ADBF5E5"},
    {IPlugInterfaceSupport::kIid, "4FB58B9E9EAA4E0FAB361C1CCCB56FEA"},
    {Linux::IRunLoop::kIid, "18C3536697764F1A9C5B83857A871389"},
    {Linux::IEventHandler::kIid, "561E65C913A0496F813A2C35654D7983"},
    {Linux::ITimerHandler::kIid, "10BDD94F41424774821FAD8FECA72CA9"},
};

TEST(InterfaceIdText, EveryIdPrintsAsItsWordsAndIsUnique) {
    std::set<std::string> seen;
    for (const NamedId& entry : kAllInterfaceIds) {
        const std::string text = idToHex(entry.id).data();
        EXPECT_EQ(text, entry.words);
        EXPECT_TRUE(seen.insert(text).second) << "duplicate ID " << text;
    }
    static_assert(idToHex(IComponent::kIid)[0] == 'E', "text form is usable at compile time");
}

TEST(InterfaceIdText, WordsRoundTripThroughBytes) {
    const IdWords words = idWords(makeId(0x80000001, 0xFEDCBA98, 0x00FF00FF, 0x12345678));
    EXPECT_EQ(words.l1, 0x80000001u);
    EXPECT_EQ(words.l2, 0xFEDCBA98u);
    EXPECT_EQ(words.l3, 0x00FF00FFu);
    EXPECT_EQ(words.l4, 0x12345678u);
}

TEST(InterfaceIdCompare, ComparesAllSixteenBytesAndRejectsNull) {
    EXPECT_TRUE(sameId(IComponent::kIid.bytes, IComponent::kIid));
    EXPECT_FALSE(sameId(nullptr, IComponent::kIid));
    for (int changed = 0; changed < 16; ++changed) {
        InterfaceId altered = IComponent::kIid;
        altered.bytes[changed] = static_cast<char>(altered.bytes[changed] ^ 0x01);
        EXPECT_FALSE(sameId(altered.bytes, IComponent::kIid)) << "byte " << changed;
    }
    TUID copied{};
    copyId(IEditController::kIid, copied);
    EXPECT_TRUE(sameId(copied, IEditController::kIid));
    EXPECT_TRUE(IPlugView::kIid == IPlugView::kIid);
    EXPECT_FALSE(IPlugView::kIid == IPlugFrame::kIid);
}

TEST(ResultCodes, HavePlatformValues) {
    struct Expected {
        tresult code;
        uint32 onWindows;
        int32 onLinux;
    };
    const Expected table[] = {
        {kNoInterface, 0x80004002u, -1},   {kResultOk, 0, 0},
        {kResultTrue, 0, 0},               {kResultFalse, 1, 1},
        {kInvalidArgument, 0x80070057u, 2}, {kNotImplemented, 0x80004001u, 3},
        {kInternalError, 0x80004005u, 4},   {kNotInitialized, 0x8000FFFFu, 5},
        {kOutOfMemory, 0x8007000Eu, 6},
    };
    for (const Expected& entry : table) {
#ifdef _WIN32
        EXPECT_EQ(static_cast<uint32>(entry.code), entry.onWindows);
#else
        EXPECT_EQ(entry.code, entry.onLinux);
#endif
    }
}

}  // namespace
