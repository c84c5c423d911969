// The A/B session through the Access interface, and factory presets applied through the
// host: slot switches are grouped host edits that exchange the slots, refused as a whole
// when the host refuses or a new state overtakes them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ControllerHarness.h"

namespace nimbeltest {
namespace {

using namespace zavo::nimbellab;
using zavo::nimbelcompat::EditorUiState;
using Log = std::vector<std::string>;

class SessionTest : public ControllerHarness {
protected:
    // Playing values that differ from the stored slot in three parameters, bypass on.
    void SetUp() override {
        start();
        ASSERT_EQ(applyComponentState(parameterChunkBytes(defaultParameterValues())), vst3::kResultOk);
        setHostValue(kDepth, 0.25);
        setHostValue(kMode, 1.0);
        setHostValue(kLiveRange, 0.9);
        setHostValue(kLabBypass, 1.0);
        slotA = values();
        slotB = quantized(defaultParameterValues());
        handler.clearCalls();
    }
    void setHostValue(int index, double normalized) {
        ASSERT_EQ(controller->setParamNormalized(HostParameters::id(index), normalized), vst3::kResultOk);
    }
    ParameterValues withBypass(ParameterValues v, float bypass) const {
        v[kLabBypass] = bypass;
        return v;
    }

    ParameterValues slotA{};
    ParameterValues slotB{};
};

TEST_F(SessionTest, SelectingThePlayingSlotDoesNothing) {
    EXPECT_EQ(access()->selectSlot(false), vst3::kResultOk);
    EXPECT_TRUE(handler.calls().empty());
}

TEST_F(SessionTest, SwitchingExchangesTheSlotsThroughOneGroup) {
    const uint64_t stampBefore = stamp();
    ASSERT_EQ(access()->selectSlot(true), vst3::kResultOk);
    EXPECT_EQ(handler.log(), (Log{"group start", "begin mode", "begin depth", "begin liveRange", "perform mode",
                                  "perform depth", "perform liveRange", "end liveRange", "end depth", "end mode",
                                  "group finish", "dirty 1"}));
    EXPECT_EQ(values(), withBypass(slotB, 1.0f));
    EXPECT_TRUE(record().activeSlot);
    EXPECT_EQ(record().otherSlotValues, slotOf(slotA));
    EXPECT_EQ(stamp(), stampBefore);  // a switch is an edit, not a new session

    handler.clearCalls();
    ASSERT_EQ(access()->selectSlot(false), vst3::kResultOk);
    EXPECT_EQ(values(), slotA);
    EXPECT_FALSE(record().activeSlot);
    EXPECT_EQ(record().otherSlotValues, slotOf(slotB));
    EXPECT_EQ(handler.count(HandlerCallKind::setDirty), 1);
}

TEST_F(SessionTest, BypassSurvivesEverySwitchAndCopy) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(access()->selectSlot(true), vst3::kResultOk);
        ASSERT_EQ(access()->copyActiveSlot(), vst3::kResultOk);
        ASSERT_EQ(access()->selectSlot(false), vst3::kResultOk);
        EXPECT_EQ(values()[kLabBypass], 1.0f);
    }
    for (const HandlerCall& call : handler.calls()) EXPECT_NE(call.id, HostParameters::id(kLabBypass));
}

TEST_F(SessionTest, RefusedSwitchLeavesTheRecord) {
    const auto before = snapshot();
    handler.reaction = refuseNth(HandlerCallKind::performEdit, 2);
    EXPECT_EQ(access()->selectSlot(true), vst3::kResultFalse);
    EXPECT_EQ(snapshot().record, before.record);
    EXPECT_EQ(values(), slotA);
    EXPECT_EQ(handler.count(HandlerCallKind::setDirty), 0);
}

TEST_F(SessionTest, StateArrivingDuringTheSwitchWins) {
    SessionRecord arriving;
    arriving.uiState.showReference = 1;
    handler.reaction = [&, applied = false](const HandlerCall& call) mutable {
        if (call.kind == HandlerCallKind::performEdit && !applied) {
            applied = true;
            EXPECT_EQ(applyControllerState(sessionChunkBytes(arriving)), vst3::kResultOk);
        }
        return vst3::kResultOk;
    };
    EXPECT_EQ(access()->selectSlot(true), vst3::kResultFalse);
    EXPECT_EQ(record(), arriving);
    EXPECT_EQ(handler.count(HandlerCallKind::setDirty), 0);
}

TEST_F(SessionTest, CopyThenSwitchSendsNoValuesButFlipsTheSlot) {
    ASSERT_EQ(access()->copyActiveSlot(), vst3::kResultOk);
    EXPECT_EQ(record().otherSlotValues, slotOf(slotA));
    ASSERT_EQ(access()->selectSlot(true), vst3::kResultOk);
    EXPECT_EQ(handler.log(), (Log{"dirty 1", "group start", "group finish", "dirty 1"}));
    EXPECT_TRUE(record().activeSlot);
    EXPECT_EQ(values(), slotA);
}

// The record counts the copies over each slot, so that an editor learns of a copy made
// elsewhere whatever switches came before or after it; a switch alone counts nothing.
TEST_F(SessionTest, CopiesAreCountedPerOverwrittenSlot) {
    using Counts = std::array<uint64_t, 2>;
    EXPECT_EQ(snapshot().slotCopies, (Counts{0, 0}));
    ASSERT_EQ(access()->copyActiveSlot(), vst3::kResultOk);  // A over B
    EXPECT_EQ(snapshot().slotCopies, (Counts{0, 1}));
    ASSERT_EQ(access()->selectSlot(true), vst3::kResultOk);
    EXPECT_EQ(snapshot().slotCopies, (Counts{0, 1}));
    ASSERT_EQ(access()->copyActiveSlot(), vst3::kResultOk);  // B over A
    ASSERT_EQ(access()->copyActiveSlot(), vst3::kResultOk);
    EXPECT_EQ(snapshot().slotCopies, (Counts{2, 1}));
}

TEST_F(SessionTest, EditorSettingsNeedAValidStateAndACurrentToken) {
    EditorUiState ui;
    ui.editorWidth = 1700;
    EXPECT_EQ(access()->setEditorUiState(&ui, stamp()), vst3::kInvalidArgument);
    EXPECT_EQ(access()->setEditorUiState(nullptr, stamp()), vst3::kInvalidArgument);

    ui = record().uiState;
    EXPECT_EQ(access()->setEditorUiState(&ui, stamp()), vst3::kResultOk);  // unchanged: no dirty mark
    EXPECT_TRUE(handler.calls().empty());

    ui.pointGridDivisions = 16;
    ui.selectedPoint = 4;
    EXPECT_EQ(access()->setEditorUiState(&ui, stamp() + 1), vst3::kResultFalse);
    EXPECT_NE(record().uiState, ui);
    EXPECT_EQ(access()->setEditorUiState(&ui, stamp()), vst3::kResultOk);
    EXPECT_EQ(record().uiState, ui);
    EXPECT_EQ(handler.log(), (Log{"dirty 1"}));

    const uint64_t staleToken = stamp();
    ASSERT_EQ(applyControllerState(savedControllerState()), vst3::kResultOk);
    ui.selectedPoint = 5;
    EXPECT_EQ(access()->setEditorUiState(&ui, staleToken), vst3::kResultFalse);
}

TEST_F(SessionTest, FactoryPresetGoesThroughTheHostAndKeepsBypass) {
    ASSERT_TRUE(controller->applyFactoryPreset(3));
    ParameterValues expected = values();
    ASSERT_TRUE(zavo::nimbelcompat::presetValues(3, expected));
    EXPECT_EQ(values(), expected);
    EXPECT_EQ(values()[kLabBypass], 1.0f);
    EXPECT_EQ(zavo::nimbelcompat::matchFactoryPreset(values()), 3);
    EXPECT_EQ(handler.log().front(), "group start");
    EXPECT_EQ(handler.log().back(), "group finish");

    handler.clearCalls();
    EXPECT_TRUE(controller->applyFactoryPreset(3));  // already there: an empty group
    EXPECT_EQ(handler.log(), (Log{"group start", "group finish"}));

    handler.clearCalls();
    EXPECT_FALSE(controller->applyFactoryPreset(10));
    EXPECT_TRUE(handler.calls().empty());
}

TEST_F(SessionTest, RecordIsReadableAlways) {
    EXPECT_EQ(access()->getSessionRecord(nullptr), vst3::kInvalidArgument);
    controller->terminate();
    zavo::nimbelsession::SessionSnapshot out;
    EXPECT_EQ(access()->getSessionRecord(&out), vst3::kResultOk);
    EXPECT_EQ(out.sessionStamp, 1u);
}

// Outside initialize .. terminate nothing may change the record.
TEST_F(ControllerHarness, SessionChangesNeedAnInitializedController) {
    ASSERT_EQ(applyComponentState(parameterChunkBytes(otherValues())), vst3::kResultOk);
    const SessionRecord before = record();
    const auto check = [this, &before] {
        EditorUiState ui;
        ui.showReference = 1;
        EXPECT_EQ(access()->selectSlot(true), vst3::kNotInitialized);
        EXPECT_EQ(access()->copyActiveSlot(), vst3::kNotInitialized);
        EXPECT_EQ(access()->setEditorUiState(&ui, stamp()), vst3::kNotInitialized);
        EXPECT_EQ(record(), before);
    };
    check();
    start();
    controller->setParamNormalized(HostParameters::id(kDepth), 0.1);
    ASSERT_EQ(controller->terminate(), vst3::kResultOk);
    check();
    EXPECT_TRUE(handler.calls().empty());
}

}  // namespace
}  // namespace nimbeltest
