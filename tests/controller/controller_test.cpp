// The controller object: its interfaces and reference count, lifecycle, connection, the
// state entry points (which must agree with the processor's states), and the grouped edit
// with rollback that every multi-parameter change goes through.

#include <cmath>
#include <string>
#include <vector>

#include "ControllerHarness.h"
#include "state/LegacyImport.h"
#include "support/LegacyStates.h"

namespace nimbeltest {
namespace {

using namespace zavo::nimbellab;
using Log = std::vector<std::string>;

using ControllerTest = ControllerHarness;

// --- Interfaces and references ------------------------------------------------------------

TEST_F(ControllerTest, QueryInterfaceAnswersEachPartWithOneReference) {
    struct Case {
        vst3::InterfaceId id;
        void* part;
    };
    const Case cases[] = {
        {vst3::IEditController::kIid, static_cast<vst3::IEditController*>(controller)},
        {vst3::IPluginBase::kIid, static_cast<vst3::IEditController*>(controller)},
        {vst3::FUnknown::kIid, static_cast<vst3::IEditController*>(controller)},
        {vst3::IConnectionPoint::kIid, static_cast<vst3::IConnectionPoint*>(controller)},
        {zavo::nimbelsession::Access::kIid, static_cast<zavo::nimbelsession::Access*>(controller)},
    };
    for (const Case& c : cases) {
        void* answer = nullptr;
        ASSERT_EQ(editController()->queryInterface(c.id.bytes, &answer), vst3::kResultOk);
        EXPECT_EQ(answer, c.part);
        // Every part shares the one count.
        EXPECT_EQ(static_cast<vst3::FUnknown*>(answer)->release(), 1u);
    }
    void* answer = &handler;
    EXPECT_EQ(access()->queryInterface(vst3::IComponentHandler::kIid.bytes, &answer), vst3::kNoInterface);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(connectionPoint()->queryInterface(vst3::IEditController::kIid.bytes, nullptr), vst3::kInvalidArgument);
}

TEST_F(ControllerTest, LastReleaseThroughTheDelegateDestroysTheController) {
    start();
    ASSERT_TRUE(delegate()->beginParameterEdit(kDepth));
    EXPECT_EQ(delegate()->addRef(), 2u);
    EXPECT_EQ(editController()->release(), 1u);
    EXPECT_EQ(handler.referenceCount(), 3u);  // the handler as IComponentHandler and as handler 2
    EXPECT_EQ(delegate()->release(), 0u);
    controller = nullptr;
    // Destruction closed the gesture and gave back every reference it held.
    EXPECT_EQ(handler.log(), (Log{"begin depth", "end depth"}));
    EXPECT_EQ(handler.referenceCount(), 1u);
    EXPECT_EQ(host->referenceCount(), 1u);
}

// --- Lifecycle ------------------------------------------------------------------------------

TEST_F(ControllerTest, InitializeOncePerTerminateAndTerminateLetsGoOfTheHost) {
    EXPECT_EQ(controller->initialize(nullptr), vst3::kInvalidArgument);
    ASSERT_EQ(controller->initialize(host), vst3::kResultOk);
    EXPECT_EQ(controller->initialize(host), vst3::kInvalidArgument);
    EXPECT_EQ(host->referenceCount(), 2u);
    controller->setComponentHandler(&handler);
    FakeConnectionPoint* processorSide = new FakeConnectionPoint;
    ASSERT_EQ(controller->connect(processorSide), vst3::kResultOk);

    EXPECT_EQ(controller->terminate(), vst3::kResultOk);
    EXPECT_EQ(host->referenceCount(), 1u);
    EXPECT_EQ(handler.referenceCount(), 1u);
    EXPECT_EQ(processorSide->referenceCount(), 1u);
    EXPECT_FALSE(delegate()->isScopeConnected());
    EXPECT_EQ(controller->initialize(host), vst3::kResultOk);
    processorSide->release();
}

TEST_F(ControllerTest, ContextWithoutHostApplicationStillInitializes) {
    MemoryStream notAHost;
    EXPECT_EQ(controller->initialize(&notAHost), vst3::kResultOk);
    EXPECT_EQ(notAHost.referenceCount(), 1u);
    EXPECT_EQ(access()->copyActiveSlot(), vst3::kResultOk);  // the session is active all the same
}

TEST_F(ControllerTest, HandlerWithoutHandler2EditsWithoutGroupsOrDirtyMarks) {
    RecordingComponentHandler plainHandler(false);
    ASSERT_EQ(controller->initialize(host), vst3::kResultOk);
    controller->setComponentHandler(&plainHandler);
    ParameterValues target = values();
    target[kDepth] = 0.5f;
    EXPECT_TRUE(controller->applyValueSet(slotOf(target), stamp()));
    controller->markSessionDirty();
    EXPECT_EQ(plainHandler.log(), (Log{"begin depth", "perform depth", "end depth"}));
    controller->setComponentHandler(nullptr);
}

TEST_F(ControllerTest, ConnectAcceptsOnePeerAndDisconnectOnlyThatOne) {
    FakeConnectionPoint* processorSide = new FakeConnectionPoint;
    FakeConnectionPoint* stranger = new FakeConnectionPoint;
    EXPECT_EQ(controller->connect(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(controller->connect(connectionPoint()), vst3::kInvalidArgument);
    ASSERT_EQ(controller->connect(processorSide), vst3::kResultOk);
    EXPECT_EQ(processorSide->referenceCount(), 2u);
    EXPECT_EQ(controller->connect(stranger), vst3::kInvalidArgument);
    EXPECT_EQ(controller->disconnect(stranger), vst3::kInvalidArgument);
    EXPECT_EQ(controller->disconnect(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(controller->disconnect(processorSide), vst3::kResultOk);
    EXPECT_EQ(processorSide->referenceCount(), 1u);
    EXPECT_EQ(controller->disconnect(processorSide), vst3::kInvalidArgument);
    EXPECT_EQ(controller->connect(stranger), vst3::kResultOk);
    releaseController();
    EXPECT_EQ(stranger->referenceCount(), 1u);
    processorSide->release();
    stranger->release();
}

// --- States ---------------------------------------------------------------------------------

TEST_F(ControllerTest, NewControllerSavesTheDefaultSessionAndReadsItBack) {
    const std::vector<uint8_t> saved = savedControllerState();
    EXPECT_EQ(saved, sessionChunkBytes(zavo::nimbelcompat::defaultSessionRecord()));
    EXPECT_EQ(stamp(), 0u);
    EXPECT_EQ(applyControllerState(saved), vst3::kResultOk);
    EXPECT_EQ(stamp(), 1u);
    EXPECT_EQ(record(), zavo::nimbelcompat::defaultSessionRecord());
    MemoryStream refusing;
    refusing.setWriteResult(vst3::kResultFalse);
    EXPECT_EQ(controller->getState(&refusing), vst3::kResultFalse);
    EXPECT_EQ(controller->getState(nullptr), vst3::kResultFalse);
}

TEST_F(ControllerTest, SessionChunkRestoresTheRecordButNotTheValues) {
    start();
    SessionRecord saved;
    saved.otherSlotValues = slotOf(otherValues(0.3f));
    saved.uiState.editorWidth = 900;
    saved.uiState.pointGridDivisions = 8;
    saved.activeSlot = true;
    const ParameterValues before = values();
    ASSERT_EQ(applyControllerState(sessionChunkBytes(saved)), vst3::kResultOk);
    EXPECT_EQ(record(), saved);
    EXPECT_EQ(values(), before);
    EXPECT_EQ(savedControllerState(), sessionChunkBytes(saved));
    EXPECT_TRUE(handler.calls().empty());  // no edit, no restart, no dirty mark
}

// A failed state read leaves values, record and stamp exactly as they were.
TEST_F(ControllerTest, RejectedStatesChangeNothing) {
    start();
    ASSERT_EQ(applyComponentState(parameterChunkBytes(otherValues())), vst3::kResultOk);
    const auto before = snapshot();
    const ParameterValues valuesBefore = values();

    std::vector<uint8_t> flipped = sessionChunkBytes(zavo::nimbelcompat::defaultSessionRecord());
    flipped[100] ^= 0x01;
    std::vector<uint8_t> shortSession = sessionChunkBytes(zavo::nimbelcompat::defaultSessionRecord());
    shortSession.resize(100);  // starts with the session tag: never retried as a processor state
    std::vector<uint8_t> badValue = parameterChunkBytes(otherValues());
    badValue[8 + 4 * 17 + 3] = 0x3F;  // value 17 far above 1
    badValue[8 + 4 * 17 + 2] = 0xC0;
    std::vector<uint8_t> extraByte = parameterChunkBytes(otherValues());
    extraByte.push_back(0);

    for (const auto& bytes : {flipped, shortSession, badValue, extraByte})
        EXPECT_EQ(applyControllerState(bytes), vst3::kResultFalse);
    for (const auto& bytes : {flipped, badValue, extraByte})
        EXPECT_EQ(applyComponentState(bytes), vst3::kResultFalse);
    EXPECT_EQ(controller->setState(nullptr), vst3::kResultFalse);
    EXPECT_EQ(controller->setComponentState(nullptr), vst3::kResultFalse);
    MemoryStream exhausted(std::vector<uint8_t>{0});  // a stream with nothing left to read
    exhausted.seek(0, vst3::kIBSeekEnd, nullptr);
    EXPECT_EQ(controller->setState(&exhausted), vst3::kResultFalse);
    exhausted.seek(0, vst3::kIBSeekEnd, nullptr);
    EXPECT_EQ(controller->setComponentState(&exhausted), vst3::kResultFalse);

    EXPECT_EQ(snapshot().record, before.record);
    EXPECT_EQ(snapshot().sessionStamp, before.sessionStamp);
    EXPECT_EQ(values(), valuesBefore);
}

// The controller and the processor read the same state; what the controller then saves is
// the session implied by it.
TEST_F(ControllerTest, ComponentStateAndControllerStateAgree) {
    ParameterValues raw = otherValues();
    raw[kDivision] = 0.49f;  // off the grid: stored quantized
    raw[kLabBypass] = 1.0f;

    const std::string comparison =
        "<COMPARISON version='1' active='B' syncHold='0.25' syncReturn='0.5' shape='0' division='1' depth='0.25' "
        "recovery='0.75' threshold='0.5' customShape='1' mode='1'/>";
    const std::string editor = "<EDITOR version='1' width='300' snap='8' scopeMs='500'/>";
    const Bytes legacy = toBytes(legacyParameterDocument(R"(<PARAM id="depth" value="12"/>)" + editor + comparison));
    std::vector<uint8_t> blobChunk;
    ASSERT_TRUE(zavo::nimbelcompat::encodeBlobChunk(raw, legacy, blobChunk));

    zavo::nimbelcompat::StateImage legacyImage;
    ASSERT_TRUE(zavo::nimbelcompat::importLegacyState(legacy.data(), legacy.size(), legacyImage));
    SessionRecord fromComparison;
    fromComparison.otherSlotValues = slotOf(legacyImage.comparisonValues);
    fromComparison.uiState = {560, 8, 0, 500, 0, 0, 0, 1};
    fromComparison.activeSlot = true;

    SessionRecord fromPlainChunk;
    fromPlainChunk.otherSlotValues = slotOf(quantized(raw));

    struct Case {
        const char* name;
        std::vector<uint8_t> processorState;
        SessionRecord expectedRecord;
        ParameterValues expectedValues;
    };
    const Case cases[] = {
        {"plain chunk", parameterChunkBytes(raw), fromPlainChunk, quantized(raw)},
        {"blob chunk", blobChunk, fromComparison, quantized(raw)},
        {"earlier edition", legacy, fromComparison, quantized(legacyImage.values)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool throughSetState : {false, true}) {
            const uint64_t stampBefore = stamp();
            const vst3::tresult result = throughSetState ? applyControllerState(c.processorState)
                                                         : applyComponentState(c.processorState);
            ASSERT_EQ(result, vst3::kResultOk);
            EXPECT_EQ(stamp(), stampBefore + 1);
            EXPECT_EQ(values(), c.expectedValues);
            EXPECT_EQ(savedControllerState(), sessionChunkBytes(c.expectedRecord));
            // Back to a different state so the next pass proves something.
            ASSERT_EQ(applyComponentState(parameterChunkBytes(defaultParameterValues())), vst3::kResultOk);
        }
    }
    EXPECT_TRUE(handler.calls().empty());
}

TEST_F(ControllerTest, NewStateEndsOpenGestures) {
    start();
    ASSERT_TRUE(delegate()->beginParameterEdit(kDepth));
    ASSERT_EQ(applyComponentState(parameterChunkBytes(otherValues())), vst3::kResultOk);
    EXPECT_EQ(handler.log(), (Log{"begin depth", "end depth"}));
    EXPECT_FALSE(delegate()->performParameterEdit(kDepth, 0.1f));
}

// --- Grouped edits --------------------------------------------------------------------------

class ValueSetTest : public ControllerHarness {
protected:
    void SetUp() override {
        start();
        target = values();
        target[kDivision] = 1.0f;
        target[kDepth] = 0.25f;
        target[kThreshold] = 0.75f;
    }
    bool apply() { return controller->applyValueSet(slotOf(target), stamp()); }

    ParameterValues target{};
};

TEST_F(ValueSetTest, NothingChangedStillBracketsAnEmptyGroup) {
    EXPECT_TRUE(controller->applyValueSet(slotOf(values()), stamp()));
    EXPECT_EQ(handler.log(), (Log{"group start", "group finish"}));
}

TEST_F(ValueSetTest, ChangedValuesGoAsOneGroupAndGesturesCloseInReverse) {
    ParameterValues withinGrid = target;
    withinGrid[kRecovery] = values()[kRecovery] + 1e-6f;  // quantizes to the current value: not sent
    target = withinGrid;
    EXPECT_TRUE(apply());
    EXPECT_EQ(handler.log(), (Log{"group start", "begin division", "begin depth", "begin threshold",
                                  "perform division", "perform depth", "perform threshold", "end threshold",
                                  "end depth", "end division", "group finish"}));
    EXPECT_EQ(values()[kDivision], 1.0f);
    EXPECT_EQ(values()[kDepth], quantizeNormalized(kDepth, 0.25f));
    EXPECT_EQ(values()[kThreshold], quantizeNormalized(kThreshold, 0.75f));
}

TEST_F(ValueSetTest, RefusedSecondValueRollsTheSetBack) {
    const ParameterValues before = values();
    handler.reaction = refuseNth(HandlerCallKind::performEdit, 2);
    EXPECT_FALSE(apply());
    EXPECT_EQ(handler.log(), (Log{"group start", "begin division", "begin depth", "begin threshold",
                                  "perform division", "perform depth", "perform division", "perform depth",
                                  "perform threshold", "end threshold", "end depth", "end division",
                                  "group finish"}));
    // The rollback sends the previous values.
    EXPECT_EQ(handler.calls()[6].value, before[kDivision]);
    EXPECT_EQ(handler.calls()[7].value, before[kDepth]);
    EXPECT_EQ(handler.calls()[8].value, before[kThreshold]);
    EXPECT_EQ(values(), before);
}

// When the host refuses the rollback too, the controller still ends up at its old values.
TEST_F(ValueSetTest, RefusedRollbackIsStoredDirectly) {
    const ParameterValues before = values();
    int performs = 0;
    handler.reaction = [&performs](const HandlerCall& call) {
        if (call.kind != HandlerCallKind::performEdit) return vst3::kResultOk;
        return ++performs == 1 ? vst3::kResultOk : vst3::kResultFalse;
    };
    EXPECT_FALSE(apply());
    EXPECT_EQ(performs, 5);  // two sends, three refused rollbacks
    EXPECT_EQ(values(), before);
}

TEST_F(ValueSetTest, RefusedBeginClosesTheGesturesAlreadyOpen) {
    const ParameterValues before = values();
    handler.reaction = refuseNth(HandlerCallKind::beginEdit, 3);
    EXPECT_FALSE(apply());
    EXPECT_EQ(handler.log(), (Log{"group start", "begin division", "begin depth", "begin threshold", "end depth",
                                  "end division", "group finish"}));
    EXPECT_EQ(values(), before);
}

TEST_F(ValueSetTest, GestureAlreadyOpenInTheEditorRefusesTheSet) {
    ASSERT_TRUE(delegate()->beginParameterEdit(kDepth));
    handler.clearCalls();
    EXPECT_FALSE(apply());
    EXPECT_EQ(handler.log(), (Log{"group start", "begin division", "end division", "group finish"}));
    EXPECT_TRUE(delegate()->performParameterEdit(kDepth, 0.5f));  // the editor's gesture is untouched
}

TEST_F(ValueSetTest, RefusedGroupStartIsNotFinished) {
    handler.reaction = [](const HandlerCall& call) {
        return call.kind == HandlerCallKind::startGroupEdit ? vst3::kResultFalse : vst3::kResultOk;
    };
    EXPECT_TRUE(apply());
    EXPECT_EQ(handler.count(HandlerCallKind::finishGroupEdit), 0);
    EXPECT_EQ(handler.count(HandlerCallKind::performEdit), 3);
}

TEST_F(ValueSetTest, NonFiniteTargetStopsTheSendingAndRollsBack) {
    const ParameterValues before = values();
    target[kDepth] = std::nanf("");
    EXPECT_FALSE(apply());
    EXPECT_EQ(handler.log(), (Log{"group start", "begin division", "begin depth", "begin threshold",
                                  "perform division", "perform division", "perform depth", "perform threshold",
                                  "end threshold", "end depth", "end division", "group finish"}));
    EXPECT_EQ(values(), before);
}

TEST_F(ValueSetTest, StaleTokenSendsNothing) {
    const uint64_t token = stamp();
    ASSERT_EQ(applyControllerState(savedControllerState()), vst3::kResultOk);
    EXPECT_FALSE(controller->applyValueSet(slotOf(target), token));
    EXPECT_EQ(handler.log(), (Log{"group start", "group finish"}));
}

// The host applies the controller's state from inside performEdit: the set stops, nothing
// is rolled back over the new state, every gesture still gets its end.
TEST_F(ValueSetTest, StateArrivingDuringPerformStopsWithoutRollback) {
    SessionRecord arriving;
    arriving.activeSlot = true;
    arriving.uiState.editorWidth = 700;
    handler.reaction = [&, applied = false](const HandlerCall& call) mutable {
        if (call.kind == HandlerCallKind::performEdit && !applied) {
            applied = true;
            EXPECT_EQ(applyControllerState(sessionChunkBytes(arriving)), vst3::kResultOk);
        }
        return vst3::kResultOk;
    };
    EXPECT_FALSE(apply());
    EXPECT_EQ(handler.count(HandlerCallKind::performEdit), 1);
    EXPECT_EQ(handler.count(HandlerCallKind::beginEdit), 3);
    EXPECT_EQ(handler.count(HandlerCallKind::endEdit), 3);
    for (const char* key : {"division", "depth", "threshold"}) {
        const Log log = handler.log();
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string("end ") + key), 1) << key;
    }
    EXPECT_EQ(handler.log().back(), "group finish");
    EXPECT_EQ(record(), arriving);
}

// A processor state arriving while the rollback is under way: the values it brought stay.
TEST_F(ValueSetTest, StateArrivingDuringRollbackIsNotOverwritten) {
    const ParameterValues arriving = otherValues(0.6f);
    int performs = 0;
    handler.reaction = [&](const HandlerCall& call) {
        if (call.kind != HandlerCallKind::performEdit) return vst3::kResultOk;
        ++performs;
        if (performs == 2) return vst3::kResultFalse;  // starts the rollback
        if (performs == 3) {
            EXPECT_EQ(applyComponentState(parameterChunkBytes(arriving)), vst3::kResultOk);
        }
        return vst3::kResultOk;
    };
    EXPECT_FALSE(apply());
    EXPECT_EQ(performs, 3);  // the rest of the rollback is not sent
    EXPECT_EQ(values(), arriving);
    EXPECT_EQ(handler.count(HandlerCallKind::endEdit), 3);
}

}  // namespace
}  // namespace nimbeltest
