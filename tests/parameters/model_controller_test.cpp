// The generic edit controller: what the host sees of the 58 parameters, the value texts,
// the component state, and the edit gestures on a recording handler, including a handler
// that refuses or is replaced from inside its own call.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "parameters/ModelController.h"
#include "vst3/message.h"
#include "state/ProcessorState.h"
#include "support/FakeComponentHandler.h"
#include "support/MemoryStream.h"

using namespace zavo::nimbellab;
using nimbeltest::HandlerCall;
using nimbeltest::HandlerCallKind;
using nimbeltest::MemoryStream;
using nimbeltest::RecordingComponentHandler;

namespace {

using Controller = zavo::foundation::ModelController<HostParameters>;

// A controller exposing the protected value array, created and released like a host does.
class TestController final : public Controller {
public:
    using Controller::parameterValues;
};

// Each test drives a new controller through one reference, as a host would. The two handlers are
// plain members whose own reference keeps their count at 1, so a count of 2 means the controller
// holds one as well.
class ModelControllerTest : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so the handlers are still alive
    // when the controller ends its open gestures and drops its handler.
    ~ModelControllerTest() override {
        if (controller != nullptr) controller->release();
    }
    // Lets a test watch what the last release does. Clearing the pointer keeps the destructor from
    // releasing a second time.
    void releaseController() {
        controller->release();
        controller = nullptr;
    }
    // Reads the stored float itself, without the widening to double that getParamNormalized adds.
    float value(int index) const { return controller->parameterValues()[index]; }

    // The handlers outlive the controller, which is released first.
    RecordingComponentHandler handler;
    // The handler that tests swap in. An empty call list here shows that gestures begun on the old
    // handler did not leak over to the new one.
    RecordingComponentHandler replacement;
    TestController* controller = new TestController;
};

// Turns each char into one UTF-16 unit, which is right for ASCII text only.
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Cuts each unit down to a char and stops at the first zero, so the text must be ASCII and
// terminated.
std::string narrow(const vst3::TChar* text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

// --- What the host sees of the parameters ----------------------------------------------

TEST_F(ModelControllerTest, ParameterInfoListsBypassAfterTheLastPointRow) {
    // One expected record as the host reads it. Rows are addressed by host position, which differs
    // from the table index from position 53 on.
    struct Row {
        int hostPosition;
        uint32_t id;
        const char* title;
        const char* units;
        int32_t stepCount;
        double defaultValue;
        int32_t flags;
    };
    // Bypass is the last table row, index 57, but is shown at position 53. The rows after it move
    // by one: position 54 is index 53 and position 57 is index 56. The bypass row is also the one
    // with an extra flag bit.
    const Row rows[] = {
        {0, 3357091u, "Trigger", "", 1, 0.0, 0x1},
        {4, 1348370325u, "Recovery", "ms", 0, 0.408248, 0x1},
        {16, 1923100511u, "Multi-point Count", "", 0, 0.8, 0x1},
        {52, 551884942u, "Point 12 Segment", "", 2, 0.5, 0x1},
        {53, 0x62797073u, "Bypass", "", 1, 0.0, 0x10001},
        {54, 0x5A4E5301u, "Key Detector (Peak / ISP / RMS)", "", 2, 0.0, 0x1},
        {57, 0x5A4E5304u, "LIVE Release", "ms", 0, 0.0, 0x1},
    };
    EXPECT_EQ(controller->getParameterCount(), 58);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hostPosition);
        vst3::ParameterInfo info;
        std::memset(&info, 0xAB, sizeof info);  // every field must be written
        ASSERT_EQ(controller->getParameterInfo(row.hostPosition, &info), vst3::kResultOk);
        EXPECT_EQ(info.id, row.id);
        EXPECT_EQ(narrow(info.title), row.title);
        // The short title repeats the full title instead of an abbreviation.
        EXPECT_EQ(narrow(info.shortTitle), row.title);
        EXPECT_EQ(narrow(info.units), row.units);
        EXPECT_EQ(info.stepCount, row.stepCount);
        // The expected defaults are rounded to six decimals, hence the tolerance. Recovery runs
        // from 20 to 500 ms on a square-root scale, so its default of 100 ms becomes sqrt(80 /
        // 480) = 0.408248.
        EXPECT_NEAR(info.defaultNormalizedValue, row.defaultValue, 1e-6);
        EXPECT_EQ(info.unitId, 0);
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.title[127], 0);  // the cleared rest of the record
    }
}

TEST_F(ModelControllerTest, ParameterInfoRefusesPositionsOutsideTheTable) {
    vst3::ParameterInfo info{};
    // 58 is the first position past the end. The smallest integer catches a check that does
    // arithmetic on the position before comparing it.
    for (const vst3::int32 position : {58, -1, std::numeric_limits<vst3::int32>::min()})
        EXPECT_EQ(controller->getParameterInfo(position, &info), vst3::kInvalidArgument) << position;
    EXPECT_EQ(controller->getParameterInfo(0, nullptr), vst3::kInvalidArgument);
}

TEST_F(ModelControllerTest, ValueTextIsThePlainValueWithThreeDecimals) {
    struct Case {
        int index;
        double normalized;
        const char* text;
    };
    // The fractions undo the ranges. Threshold starts at -60 and spans 54, so 30/54 gives -60 + 30
    // = -30. Depth spans 36, so 24/36 gives 24. Recovery is quadratic: 20 + 480 * 0.25 = 140. The
    // texts carry no unit.
    const Case cases[] = {
        {kDepth, 24.0 / 36.0, "24.000"},
        {kThreshold, 30.0 / 54.0, "-30.000"},
        {kDivision, 1.0 / 3.0, "1.000"},
        {kLiveRelease, 1.0, "500.000"},
        {kSyncOffset, 0.5, "0.000"},
        {kRecovery, 0.5, "140.000"},
    };
    for (const Case& c : cases) {
        vst3::String128 text;
        ASSERT_EQ(controller->getParamStringByValue(HostParameters::id(c.index), c.normalized, text), vst3::kResultOk);
        EXPECT_EQ(narrow(text), c.text) << HostParameters::spec(c.index).key;
    }
    vst3::String128 text;
    EXPECT_EQ(controller->getParamStringByValue(12345u, 0.5, text), vst3::kInvalidArgument);
    // A known ID does not help when the number is not finite; the call is refused instead of
    // printing "nan" or "inf".
    EXPECT_EQ(controller->getParamStringByValue(HostParameters::id(kDepth), std::nan(""), text),
              vst3::kInvalidArgument);
    EXPECT_EQ(controller->getParamStringByValue(HostParameters::id(kDepth),
                                                std::numeric_limits<double>::infinity(), text),
              vst3::kInvalidArgument);
}

// The whole text must be one number, without spaces, plus sign or unit. A number outside the
// parameter's range is still accepted and clamped, while one too large for a float is refused.
TEST_F(ModelControllerTest, TextToValueAcceptsOnlyABareNumber) {
    struct Case {
        int index;
        std::u16string text;
        vst3::tresult result;
        double normalized;  // checked when accepted
    };
    // Depth runs from 0 to 36, so "1000" ends at 1.0 and "-5" at 0.0, and "2.4e1" is 24, or
    // 0.666667. "1e40" is well formed but beyond the float range. The two texts with non-ASCII
    // characters must fail as a whole; dropping or cutting such a character could turn them into a
    // valid number.
    const Case cases[] = {
        {kThreshold, u"-30", vst3::kResultOk, 0.555556},
        {kThreshold, u"-30.000", vst3::kResultOk, 0.555556},
        {kDepth, u"24.000", vst3::kResultOk, 0.666667},
        {kDepth, u"2.4e1", vst3::kResultOk, 0.666667},
        {kSyncOffset, u"-0.000", vst3::kResultOk, 0.5},
        {kDepth, u"1000", vst3::kResultOk, 1.0},  // clamped by the snap
        {kDepth, u"-5", vst3::kResultOk, 0.0},
        {kDepth, u" 24", vst3::kResultFalse, 0},
        {kDepth, u"24 ", vst3::kResultFalse, 0},
        {kDepth, u"+24", vst3::kResultFalse, 0},
        {kDepth, u"24 dB", vst3::kResultFalse, 0},
        {kDepth, u"1e40", vst3::kResultFalse, 0},
        {kDepth, u"", vst3::kResultFalse, 0},
        {kDepth, u"inf", vst3::kResultFalse, 0},
        {kDepth, u"NaN", vst3::kResultFalse, 0},
        {kDepth, u"2\u00e94", vst3::kResultFalse, 0},
        {kDepth, u"24\u20ac", vst3::kResultFalse, 0},
        {kDepth, widen("1" + std::string(126, '0')), vst3::kResultFalse, 0},  // 127 digits: too large
        {kDepth, widen("0." + std::string(125, '0')), vst3::kResultOk, 0.0},  // 127 characters fit
        {kDepth, widen("0." + std::string(126, '0')), vst3::kResultFalse, 0},  // 128 do not
    };
    for (const Case& c : cases) {
        // The label is cut to 20 characters so that the 127-character cases stay readable in a
        // failure message.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()).substr(0, 20));
        // The interface takes a pointer to non-const text, so each case works on its own copy.
        std::u16string buffer = c.text;
        // -7 lies outside the normalized range, so finding it again afterwards proves that a
        // refused text leaves the output alone.
        vst3::ParamValue normalized = -7.0;
        ASSERT_EQ(controller->getParamValueByString(HostParameters::id(c.index), buffer.data(), &normalized), c.result);
        if (c.result == vst3::kResultOk)
            EXPECT_NEAR(normalized, c.normalized, 1e-6);
        else
            EXPECT_EQ(normalized, -7.0);
    }
    std::u16string text = u"24";
    vst3::ParamValue normalized = 0;
    // A null text or an unknown ID is a wrong argument and gives kInvalidArgument; kResultFalse is
    // kept for text that does not parse.
    EXPECT_EQ(controller->getParamValueByString(HostParameters::id(kDepth), nullptr, &normalized), vst3::kInvalidArgument);
    EXPECT_EQ(controller->getParamValueByString(777u, text.data(), &normalized), vst3::kInvalidArgument);
}

// These calls return a bare number and have no result code, so 0 is their answer to bad input. For
// recovery, a plain 0 cannot be mistaken for a real value, since its range starts at 20.
TEST_F(ModelControllerTest, ConversionsAnswerZeroForUnknownIdsAndNonFiniteNumbers) {
    const vst3::ParamID recovery = HostParameters::id(kRecovery);
    EXPECT_FLOAT_EQ(controller->normalizedParamToPlain(recovery, 0.5), 140.0f);
    // The inverse of the quadratic scale: (100 - 20) / 480 = 0.166667, whose square root is
    // 0.408248.
    EXPECT_NEAR(controller->plainParamToNormalized(recovery, 100.0), 0.408248, 1e-6);
    EXPECT_EQ(controller->normalizedParamToPlain(recovery, std::nan("")), 0.0);
    EXPECT_EQ(controller->plainParamToNormalized(recovery, -std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(controller->normalizedParamToPlain(42u, 0.5), 0.0);
    EXPECT_EQ(controller->plainParamToNormalized(42u, 100.0), 0.0);
}

TEST_F(ModelControllerTest, HostValuesAreStoredOnTheGridWithoutTellingTheHandler) {
    // The handler is attached first; otherwise the empty call list at the end would prove nothing.
    controller->setComponentHandler(&handler);
    const vst3::ParamID division = HostParameters::id(kDivision);
    EXPECT_EQ(controller->setParamNormalized(division, 0.49), vst3::kResultOk);
    // Division has three steps, so 0.49 * 3 = 1.47 rounds to 1 and is stored as 1/3. The store is
    // a float, so the host reads the widened float, which is not equal to the double 1.0 / 3.0.
    EXPECT_EQ(controller->getParamNormalized(division), static_cast<double>(1.0f / 3.0f));
    EXPECT_EQ(controller->setParamNormalized(division, std::nan("")), vst3::kInvalidArgument);
    EXPECT_EQ(controller->setParamNormalized(99u, 0.5), vst3::kInvalidArgument);
    // The refused NaN and the unknown ID have not disturbed the stored value.
    EXPECT_EQ(controller->getParamNormalized(division), static_cast<double>(1.0f / 3.0f));
    EXPECT_EQ(controller->getParamNormalized(99u), 0.0);
    EXPECT_TRUE(handler.calls().empty());
}

// --- Lifecycle and state ----------------------------------------------------------------

TEST_F(ModelControllerTest, InitializeOncePerTerminate) {
    MemoryStream context;  // any object will do as a context
    EXPECT_EQ(controller->initialize(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(controller->initialize(&context), vst3::kResultOk);
    EXPECT_EQ(controller->initialize(&context), vst3::kInvalidArgument);
    controller->setComponentHandler(&handler);
    EXPECT_EQ(controller->terminate(), vst3::kResultOk);
    EXPECT_EQ(handler.referenceCount(), 1u);  // terminate drops the handler
    EXPECT_EQ(controller->initialize(&context), vst3::kResultOk);
    // The stream is a local that is destroyed before the fixture releases the controller, so a
    // stored pointer to it would be left dangling.
    EXPECT_EQ(context.referenceCount(), 1u);  // the context is not kept
}

TEST_F(ModelControllerTest, ComponentStateNeedsAWholeValidChunk) {
    ParameterValues values = defaultParameterValues();
    // A value off the grid on purpose: the chunk carries 0.49, and loading has to bring it to 1/3.
    values[kDivision] = 0.49f;
    values[kDepth] = 0.25f;
    zavo::nimbelcompat::ParameterChunk chunk{};
    ASSERT_TRUE(zavo::nimbelcompat::encodeParameterChunk(values, chunk));
    // A copy, not a reference, so that it can be compared after the failed loads.
    const ParameterValues before = controller->parameterValues();

    // One byte short of a chunk.
    MemoryStream shortStream(chunk.data(), chunk.size() - 1);
    EXPECT_EQ(controller->setComponentState(&shortStream), vst3::kResultFalse);
    MemoryStream trickleStream(chunk.data(), chunk.size());
    trickleStream.setReadPieceLimit(100);  // one read call must deliver the whole chunk
    EXPECT_EQ(controller->setComponentState(&trickleStream), vst3::kResultFalse);
    zavo::nimbelcompat::ParameterChunk badTag = chunk;
    // Damages the first byte only; the length and the values stay valid, so the tag check alone
    // has to refuse it.
    badTag[0] = 'X';
    MemoryStream badTagStream(badTag.data(), badTag.size());
    EXPECT_EQ(controller->setComponentState(&badTagStream), vst3::kResultFalse);
    EXPECT_EQ(controller->setComponentState(nullptr), vst3::kResultFalse);
    // None of the four failed loads may leave part of its values behind, so the check covers the
    // whole array.
    EXPECT_EQ(controller->parameterValues(), before);

    MemoryStream goodStream(chunk.data(), chunk.size());
    EXPECT_EQ(controller->setState(&goodStream), vst3::kResultOk);  // the base reads it the same way
    EXPECT_EQ(value(kDivision), 1.0f / 3.0f);
    // Goes through the same quantizer as the controller, so the test does not depend on the depth
    // interval.
    EXPECT_EQ(value(kDepth), quantizeNormalized(kDepth, 0.25f));

    MemoryStream written;
    EXPECT_EQ(controller->getState(&written), vst3::kResultOk);
    // The decoder gets a bare pointer and no length, so the size has to be settled by an ASSERT
    // before it reads.
    ASSERT_EQ(written.bytes().size(), 240u);
    ParameterValues readBack{};
    ASSERT_TRUE(zavo::nimbelcompat::decodeParameterChunk(written.bytes().data(), readBack));
    EXPECT_EQ(readBack, controller->parameterValues());
}

// The state must go out in one write call. A stream that takes 100 of the 240 bytes counts as a
// failure, even if it would accept the rest in a second call.
TEST_F(ModelControllerTest, GetStateNeedsOneCompleteWrite) {
    MemoryStream partial;
    partial.setWritePieceLimit(100);
    EXPECT_EQ(controller->getState(&partial), vst3::kResultFalse);
    MemoryStream refusing;
    refusing.setWriteResult(vst3::kResultFalse);
    EXPECT_EQ(controller->getState(&refusing), vst3::kResultFalse);
    EXPECT_EQ(controller->getState(nullptr), vst3::kResultFalse);
}

// --- Edit gestures ----------------------------------------------------------------------

TEST_F(ModelControllerTest, GestureSendsBeginPerformEndAndStoresTheQuantizedValue) {
    controller->setComponentHandler(&handler);
    ASSERT_TRUE(controller->beginParameterEdit(kDivision));
    EXPECT_FALSE(controller->beginParameterEdit(kDivision));  // already open
    ASSERT_TRUE(controller->performParameterEdit(kDivision, 0.49f));
    controller->endParameterEdit(kDivision);
    controller->endParameterEdit(kDivision);  // closed: no second end
    EXPECT_EQ(handler.log(), (std::vector<std::string>{"begin division", "perform division", "end division"}));
    // The handler receives the quantized value, the same one that is stored, and not the raw 0.49.
    // Otherwise host and plug-in would disagree after the edit.
    EXPECT_EQ(handler.calls()[1].value, static_cast<double>(1.0f / 3.0f));
    EXPECT_EQ(value(kDivision), 1.0f / 3.0f);
}

// Each refusal happens inside the controller, before the handler is called, so the log holds
// nothing but the one accepted begin.
TEST_F(ModelControllerTest, GesturesNeedAHandlerAValidIndexAnOpenGestureAndAFiniteValue) {
    EXPECT_FALSE(controller->beginParameterEdit(kDepth));  // no handler yet
    controller->setComponentHandler(&handler);
    EXPECT_FALSE(controller->beginParameterEdit(58));
    EXPECT_FALSE(controller->beginParameterEdit(-1));
    EXPECT_FALSE(controller->performParameterEdit(kDepth, 0.5f));  // no gesture open
    ASSERT_TRUE(controller->beginParameterEdit(kDepth));
    // The gesture is open here, so only the value can be the reason for the refusal.
    EXPECT_FALSE(controller->performParameterEdit(kDepth, std::nanf("")));
    EXPECT_FALSE(controller->performParameterEdit(kDepth, std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(controller->performParameterEdit(58, 0.5f));
    controller->endParameterEdit(58);
    // The depth gesture is still open at this point. Its end is sent when the fixture releases the
    // controller, after this comparison.
    EXPECT_EQ(handler.log(), (std::vector<std::string>{"begin depth"}));
}

TEST_F(ModelControllerTest, RefusedBeginOpensNoGesture) {
    controller->setComponentHandler(&handler);
    // Refuses the first begin and lets later ones through.
    handler.reaction = nimbeltest::refuseNth(HandlerCallKind::beginEdit, 1);
    EXPECT_FALSE(controller->beginParameterEdit(kDepth));
    // The handler saw a begin but refused it, so it must not get an end for it.
    controller->endParameterEdit(kDepth);
    EXPECT_EQ(handler.log(), (std::vector<std::string>{"begin depth"}));
    EXPECT_TRUE(controller->beginParameterEdit(kDepth));  // the second begin is accepted
}

// A refused perform is not fatal to the gesture: the value stays as it was, a later perform may
// succeed, and the one end still follows.
TEST_F(ModelControllerTest, RefusedPerformKeepsTheValueAndTheGesture) {
    controller->setComponentHandler(&handler);
    const float before = value(kDepth);
    handler.reaction = nimbeltest::refuseNth(HandlerCallKind::performEdit, 1);
    ASSERT_TRUE(controller->beginParameterEdit(kDepth));
    EXPECT_FALSE(controller->performParameterEdit(kDepth, 0.25f));
    // The store has to come after the handler's consent; storing first would show the refused
    // value here.
    EXPECT_EQ(value(kDepth), before);
    EXPECT_TRUE(controller->performParameterEdit(kDepth, 0.25f));  // still open
    controller->endParameterEdit(kDepth);
    EXPECT_EQ(handler.log(),
              (std::vector<std::string>{"begin depth", "perform depth", "perform depth", "end depth"}));
    EXPECT_EQ(value(kDepth), quantizeNormalized(kDepth, 0.25f));
}

// The handler accepts the begin but is replaced while that call is still running. The old handler
// has seen a begin, so it gets the matching end, while the caller is told that no gesture is open.
TEST_F(ModelControllerTest, HandlerReplacedDuringBeginGetsItsEndAndNoGestureStaysOpen) {
    controller->setComponentHandler(&handler);
    // Calls back into the controller in the middle of its own begin, so the controller cannot rely
    // on its handler being the same before and after the call.
    handler.reaction = [&](const HandlerCall& call) {
        if (call.kind == HandlerCallKind::beginEdit) controller->setComponentHandler(&replacement);
        return vst3::kResultOk;
    };
    EXPECT_FALSE(controller->beginParameterEdit(kThreshold));
    EXPECT_EQ(handler.log(), (std::vector<std::string>{"begin threshold", "end threshold"}));
    controller->endParameterEdit(kThreshold);
    EXPECT_TRUE(replacement.calls().empty());
    EXPECT_EQ(handler.referenceCount(), 1u);  // the temporary reference is gone too
}

// The old handler answers kResultOk, yet the perform fails because the handler changed during the
// call. The swap itself closes the gesture, which is why the end comes right after the perform.
TEST_F(ModelControllerTest, HandlerReplacedDuringPerformDoesNotStoreTheValue) {
    controller->setComponentHandler(&handler);
    ASSERT_TRUE(controller->beginParameterEdit(kThreshold));
    // Set after the begin, so the gesture is open when the swap happens.
    handler.reaction = [&](const HandlerCall& call) {
        if (call.kind == HandlerCallKind::performEdit) controller->setComponentHandler(&replacement);
        return vst3::kResultOk;
    };
    const float before = value(kThreshold);
    EXPECT_FALSE(controller->performParameterEdit(kThreshold, 0.9f));
    EXPECT_EQ(value(kThreshold), before);
    EXPECT_EQ(handler.log(), (std::vector<std::string>{"begin threshold", "perform threshold", "end threshold"}));
    EXPECT_TRUE(replacement.calls().empty());
}

// Threshold (index 5) is opened before division (index 1), but the ends run by index and not by
// order of opening, so division ends first.
TEST_F(ModelControllerTest, ChangingTheHandlerEndsOpenGesturesInIndexOrderOnTheOldOne) {
    controller->setComponentHandler(&handler);
    ASSERT_TRUE(controller->beginParameterEdit(kThreshold));
    ASSERT_TRUE(controller->beginParameterEdit(kDivision));
    // Setting the same handler again must not end the gestures; an end sent here would put extra
    // entries into the log.
    EXPECT_EQ(controller->setComponentHandler(&handler), vst3::kResultOk);  // same one: nothing happens
    EXPECT_EQ(controller->setComponentHandler(&replacement), vst3::kResultOk);
    EXPECT_EQ(handler.log(), (std::vector<std::string>{"begin threshold", "begin division", "end division",
                                                      "end threshold"}));
    EXPECT_TRUE(replacement.calls().empty());
    EXPECT_EQ(handler.referenceCount(), 1u);
    // One reference is the replacement's own and one belongs to the controller, while the old
    // handler is back to 1.
    EXPECT_EQ(replacement.referenceCount(), 2u);
    EXPECT_TRUE(controller->beginParameterEdit(kDivision));  // gestures start afresh on the new one
}

// The last release has to close what is still open and only then let the handler go. Mode is the
// first table row and bypass the last, so the clean-up must cover the whole index range.
TEST_F(ModelControllerTest, ReleasingTheControllerEndsOpenGesturesAndTheHandlerReference) {
    controller->setComponentHandler(&handler);
    ASSERT_TRUE(controller->beginParameterEdit(kMode));
    ASSERT_TRUE(controller->beginParameterEdit(kLabBypass));
    EXPECT_EQ(handler.referenceCount(), 2u);
    releaseController();
    EXPECT_EQ(handler.log(), (std::vector<std::string>{"begin mode", "begin labBypass", "end mode", "end labBypass"}));
    EXPECT_EQ(handler.referenceCount(), 1u);
}

TEST_F(ModelControllerTest, QueryInterfaceAnswersTheControllerInterfacesOnly) {
    for (const vst3::InterfaceId& id : {vst3::IEditController::kIid, vst3::IPluginBase::kIid, vst3::FUnknown::kIid}) {
        void* answer = nullptr;
        ASSERT_EQ(controller->queryInterface(id.bytes, &answer), vst3::kResultOk);
        // All three interfaces answer with the same address, that of the IEditController base.
        EXPECT_EQ(answer, static_cast<vst3::IEditController*>(controller));
        // Gives back the reference added by the query; the remaining 1 is the fixture's.
        EXPECT_EQ(controller->release(), 1u);
    }
    // Any non-null address serves here; it shows that the refused query resets the output.
    void* answer = &handler;
    EXPECT_EQ(controller->queryInterface(vst3::IConnectionPoint::kIid.bytes, &answer), vst3::kNoInterface);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(controller->queryInterface(vst3::FUnknown::kIid.bytes, nullptr), vst3::kInvalidArgument);
}

}  // namespace
