// The processor as a VST 3 component: interfaces, buses, arrangements, set-up, lifecycle
// and connection.

#include <gtest/gtest.h>

#include <string>

#include "ProcessFixture.h"
#include "module/ClassIds.h"

namespace {

using namespace vst3;
using nimbeltest::FakeConnectionPoint;
using nimbeltest::FakeHostApplication;
using nimbeltest::ProcessorHarness;
using nimbeltest::Released;

// The string is built from info.name up to its first zero unit, so the name filled in by
// getBusInfo must be terminated.
std::u16string busName(const BusInfo& info) { return std::u16string(info.name); }

// The harness holds one reference. Each successful query raises the count to 2 and the release
// through the returned pointer brings it back to 1, which shows that the interface works on the
// processor's own count.
TEST(ProcessorComponent, AnswersItsInterfacesWithOneSharedReferenceCount) {
    ProcessorHarness harness;
    nimbelmodule::Processor& processor = harness.processor();
    const InterfaceId offered[] = {IComponent::kIid,       IPluginBase::kIid,      FUnknown::kIid,
                                   IAudioProcessor::kIid,  IProcessContextRequirements::kIid,
                                   IConnectionPoint::kIid, zavo::foundation::ILabScope::kIid};
    for (const InterfaceId& iid : offered) {
        void* obj = nullptr;
        ASSERT_EQ(processor.queryInterface(iid.bytes, &obj), kResultOk) << idToHex(iid).data();
        ASSERT_NE(obj, nullptr);
        // The cast from void* relies on the binary layout of VST interfaces, where each one begins
        // with the FUnknown methods.
        EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 1u);
    }
    void* component = nullptr;
    processor.queryInterface(FUnknown::kIid.bytes, &component);
    EXPECT_EQ(component, static_cast<IComponent*>(&processor));  // the primary interface
    // Balances the reference taken by the FUnknown query, so that the harness is left with its own
    // one alone.
    processor.release();

    // Starts non-null, so the null found after the refused query must have been written by
    // queryInterface.
    void* obj = &processor;
    EXPECT_EQ(processor.queryInterface(IMessage::kIid.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(processor.queryInterface(nullptr, &obj), kNoInterface);
    EXPECT_EQ(processor.queryInterface(IComponent::kIid.bytes, nullptr), kInvalidArgument);
}

TEST(ProcessorComponent, ReportsItsBusesAndFixedProperties) {
    ProcessorHarness harness;
    auto& p = harness.processor();
    EXPECT_EQ(p.getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(p.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(p.getBusCount(kEvent, kInput), 0);
    // A direction that does not exist yields a count of zero, since this method returns a number
    // and has no error code.
    EXPECT_EQ(p.getBusCount(kAudio, 7), 0);

    struct Bus {
        BusDirection direction;
        int32 index;
        const char16_t* name;
        BusType type;
    };
    for (const Bus& bus : {Bus{kInput, 0, u"Input", kMain}, Bus{kInput, 1, u"Kick Key", kAux}, Bus{kOutput, 0, u"Output", kMain}}) {
        BusInfo info;
        // Garbage in every byte exposes a field that getBusInfo leaves unwritten. Zeroed memory
        // would hide it, because kAudio, kInput and kMain are all 0 in VST 3.
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_EQ(p.getBusInfo(kAudio, bus.direction, bus.index, &info), kResultOk);
        EXPECT_EQ(info.mediaType, kAudio);
        EXPECT_EQ(info.direction, bus.direction);
        EXPECT_EQ(info.channelCount, 2);
        EXPECT_EQ(busName(info), bus.name);
        EXPECT_EQ(info.busType, bus.type);
        EXPECT_EQ(info.flags, BusInfo::kDefaultActive);
    }
    BusInfo info{};
    // Valid indices run from 0 to the bus count less one: with one output, index 1 is already out
    // of range, and with two inputs index 2 is.
    EXPECT_EQ(p.getBusInfo(kAudio, kOutput, 1, &info), kInvalidArgument);
    EXPECT_EQ(p.getBusInfo(kAudio, kInput, 2, &info), kInvalidArgument);
    EXPECT_EQ(p.getBusInfo(kAudio, kInput, -1, &info), kInvalidArgument);
    EXPECT_EQ(p.getBusInfo(kEvent, kInput, 0, &info), kInvalidArgument);
    EXPECT_EQ(p.getBusInfo(kAudio, kInput, 0, nullptr), kInvalidArgument);
    EXPECT_EQ(p.activateBus(kEvent, kInput, 0, 1), kInvalidArgument);
    EXPECT_EQ(p.activateBus(kAudio, kInput, 1, 0), kResultOk);

    EXPECT_EQ(p.getRoutingInfo(nullptr, nullptr), kNotImplemented);
    EXPECT_EQ(p.getLatencySamples(), 0u);
    EXPECT_EQ(p.getTailSamples(), 0u);
    EXPECT_EQ(p.getProcessContextRequirements(), 0x4CCu);
    EXPECT_EQ(p.canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p.canProcessSampleSize(kSample64), kResultFalse);
    for (IoMode mode : {kSimple, kAdvanced, kOfflineProcessing}) EXPECT_EQ(p.setIoMode(mode), kResultOk);
    // The values just outside the three modes, one on each side, are refused.
    EXPECT_EQ(p.setIoMode(3), kInvalidArgument);
    EXPECT_EQ(p.setIoMode(-1), kInvalidArgument);

    TUID classId{};
    ASSERT_EQ(p.getControllerClassId(classId), kResultOk);
    EXPECT_TRUE(sameId(classId, nimbelmodule::kControllerClassId));
    EXPECT_EQ(p.getControllerClassId(nullptr), kInvalidArgument);
}

TEST(ProcessorComponent, BusArrangementsAcceptOnlyMatchingProgramAndAPlainKey) {
    ProcessorHarness harness;
    auto& p = harness.processor();
    using namespace SpeakerArr;
    SpeakerArrangement monoIn[2] = {kMono, kEmpty};
    SpeakerArrangement monoOut[1] = {kMono};
    // Mono with an empty key differs from the two-channel default, and both input values differ
    // from those in every refused row below. A refused call that stored either input would
    // therefore show up when they are read back.
    ASSERT_EQ(p.setBusArrangements(monoIn, 2, monoOut, 1), kResultOk);
    BusInfo info{};
    // An empty key bus stays in the list with zero channels; it does not disappear or shift the
    // indices.
    p.getBusInfo(kAudio, kInput, 1, &info);
    EXPECT_EQ(info.channelCount, 0);
    SpeakerArrangement arrangement = 99;
    EXPECT_EQ(p.getBusArrangement(kInput, 1, &arrangement), kResultOk);
    EXPECT_EQ(arrangement, kEmpty);
    EXPECT_EQ(p.getBusArrangement(kOutput, 0, &arrangement), kResultOk);
    EXPECT_EQ(arrangement, kMono);
    EXPECT_EQ(p.getBusArrangement(kOutput, 1, &arrangement), kInvalidArgument);
    EXPECT_EQ(p.getBusArrangement(kInput, 0, nullptr), kInvalidArgument);

    // The check goes by speakers and not just by channel count: the left-only row has one channel
    // on each side and they match, yet it is refused because its speaker is not the mono one.
    struct Refused {
        const char* what;
        SpeakerArrangement in0, in1, out;
        int32 inputs, outputs;
    };
    const Refused refused[] = {
        {"stereo in, mono out", kStereo, kStereo, kMono, 2, 1},
        {"three inputs", kStereo, kStereo, kStereo, 3, 1},
        {"no key bus", kStereo, kStereo, kStereo, 1, 1},
        {"two outputs", kStereo, kStereo, kStereo, 2, 2},
        {"empty program", kEmpty, kStereo, kEmpty, 2, 1},
        {"surround key", kStereo, kStereo | kSpeakerM, kStereo, 2, 1},
        {"left-only program", kSpeakerL, kMono, kSpeakerL, 2, 1},
    };
    for (const Refused& r : refused) {
        // The arrays have room for the largest counts in the table, three inputs and two outputs,
        // so a row that passes too many buses still points at valid memory.
        SpeakerArrangement inputs[3] = {r.in0, r.in1, kStereo};
        SpeakerArrangement outputs[2] = {r.out, r.out};
        EXPECT_EQ(p.setBusArrangements(inputs, r.inputs, outputs, r.outputs), kResultFalse) << r.what;
        p.getBusArrangement(kInput, 0, &arrangement);
        EXPECT_EQ(arrangement, kMono) << r.what;  // unchanged
        p.getBusArrangement(kInput, 1, &arrangement);
        EXPECT_EQ(arrangement, kEmpty) << r.what;
    }
    // A null array gets the same kResultFalse as an unsupported layout, not kInvalidArgument.
    EXPECT_EQ(p.setBusArrangements(nullptr, 2, monoOut, 1), kResultFalse);
    EXPECT_EQ(p.setBusArrangements(monoIn, 2, nullptr, 1), kResultFalse);
}

// Each refused row spoils one field of an otherwise valid set-up, so a failure points at that
// field. The two accepted rows sit on the limits: 1 and 32768 samples, 8000 and 384000 Hz. NaN
// needs its own row because it compares false with both limits. The processor is not initialized
// here, so set-up does not depend on that.
TEST(ProcessorComponent, SetupProcessingChecksEveryField) {
    ProcessorHarness harness;
    auto& p = harness.processor();
    struct Case {
        ProcessSetup setup;
        tresult expected;
    };
    const Case cases[] = {
        {{kRealtime, kSample32, 32769, 48000.0}, kInvalidArgument},
        {{kRealtime, kSample32, 0, 48000.0}, kInvalidArgument},
        {{kRealtime, kSample32, 512, 7999.0}, kInvalidArgument},
        {{kRealtime, kSample32, 512, 384001.0}, kInvalidArgument},
        {{kRealtime, kSample32, 512, std::nan("")}, kInvalidArgument},
        {{kRealtime, kSample64, 512, 48000.0}, kInvalidArgument},
        {{3, kSample32, 512, 48000.0}, kInvalidArgument},
        {{kRealtime, kSample32, 1, 8000.0}, kResultOk},
        {{kOffline, kSample32, 32768, 384000.0}, kResultOk},
    };
    // Taken by value, so each call gets a mutable set-up while the table stays const.
    for (Case c : cases) {
        EXPECT_EQ(p.setupProcessing(&c.setup), c.expected) << c.setup.maxSamplesPerBlock << " " << c.setup.sampleRate;
    }
    EXPECT_EQ(p.setupProcessing(nullptr), kInvalidArgument);
}

// Walks the states upwards through initialize, setupProcessing, setActive and setProcessing, then
// back down in reverse. Each step is also tried too early or too late, and the refused calls must
// leave the state unchanged for the next step to succeed.
TEST(ProcessorComponent, LifecycleRefusesCallsInTheWrongState) {
    ProcessorHarness harness;
    auto& p = harness.processor();
    FakeHostApplication* host = new FakeHostApplication;
    // Owns the creation reference, so the count is 1 before initialize and 2 while the processor
    // holds the host.
    Released<FakeHostApplication> hostOwner(host);

    EXPECT_EQ(p.setActive(true), kNotInitialized);  // not initialized
    EXPECT_EQ(p.initialize(nullptr), kInvalidArgument);
    ASSERT_EQ(p.initialize(host), kResultOk);
    EXPECT_EQ(host->referenceCount(), 2u);
    // The refused second call must not take another reference, or the count would still be 2 after
    // terminate.
    EXPECT_EQ(p.initialize(host), kInvalidArgument);
    EXPECT_EQ(p.setActive(true), kNotInitialized);      // no set-up yet
    EXPECT_EQ(p.setProcessing(true), kNotInitialized);  // not active
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(p.setupProcessing(&setup), kResultOk);
    ASSERT_EQ(p.setActive(true), kResultOk);
    EXPECT_EQ(p.setupProcessing(&setup), kInvalidArgument);  // changes need deactivation
    SpeakerArrangement stereo[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    // This is the stereo layout the buses have by default, so the refusal comes from the active
    // state and not from the arrangement.
    EXPECT_EQ(p.setBusArrangements(stereo, 2, stereo, 1), kResultFalse);
    EXPECT_EQ(p.terminate(), kResultFalse);
    ASSERT_EQ(p.setProcessing(true), kResultOk);
    EXPECT_EQ(p.setActive(false), kResultFalse);  // still processing
    EXPECT_EQ(p.activateBus(kAudio, kInput, 1, 0), kResultOk);  // allowed at any time
    ASSERT_EQ(p.setProcessing(false), kResultOk);
    ASSERT_EQ(p.setActive(false), kResultOk);
    ASSERT_EQ(p.terminate(), kResultOk);
    EXPECT_EQ(host->referenceCount(), 1u);  // the host application was let go
    // The earlier set-up does not help here: after terminate the processor needs initialize again
    // before it can be activated.
    EXPECT_EQ(p.setActive(true), kNotInitialized);
}

TEST(ProcessorComponent, ConnectsToOnePeerAtATime) {
    ProcessorHarness harness;
    auto& p = harness.processor();
    Released<FakeConnectionPoint> peer(new FakeConnectionPoint);
    Released<FakeConnectionPoint> other(new FakeConnectionPoint);
    EXPECT_EQ(p.connect(nullptr), kInvalidArgument);
    // A connection holds a reference to its peer, so a processor connected to itself would keep
    // its own count from reaching zero.
    EXPECT_EQ(p.connect(static_cast<IConnectionPoint*>(&p)), kInvalidArgument);
    ASSERT_EQ(p.connect(peer.get()), kResultOk);
    EXPECT_EQ(peer->referenceCount(), 2u);
    // Connecting the same peer again is an error, not a silent success. It adds no reference
    // either, since one disconnect brings the count back to 1.
    EXPECT_EQ(p.connect(peer.get()), kInvalidArgument);
    EXPECT_EQ(p.connect(other.get()), kInvalidArgument);
    // Only the peer that is connected can be disconnected; naming another one leaves the
    // connection in place.
    EXPECT_EQ(p.disconnect(other.get()), kInvalidArgument);
    EXPECT_EQ(p.disconnect(nullptr), kInvalidArgument);
    ASSERT_EQ(p.disconnect(peer.get()), kResultOk);
    EXPECT_EQ(peer->referenceCount(), 1u);
    EXPECT_EQ(p.disconnect(peer.get()), kInvalidArgument);

    // The last release lets go of a peer still held.
    ASSERT_EQ(p.connect(other.get()), kResultOk);
    // Locals are destroyed in reverse order, so the test gives up its own reference first and the
    // processor's reference keeps the peer alive until the harness goes.
    EXPECT_EQ(other->referenceCount(), 2u);
}

TEST(ProcessorComponent, LastReleaseLetsGoOfPeerAndHost) {
    Released<FakeHostApplication> host(new FakeHostApplication);
    Released<FakeConnectionPoint> peer(new FakeConnectionPoint);
    // A raw pointer instead of the harness lets the test see the final release return 0. The
    // object is born with a count of 1 and must not be used after that release.
    auto* processor = new nimbelmodule::Processor();
    processor->initialize(host.get());
    processor->connect(peer.get());
    EXPECT_EQ(processor->addRef(), 2u);
    EXPECT_EQ(processor->release(), 1u);
    EXPECT_EQ(processor->release(), 0u);
    // Neither terminate nor disconnect was called, so destruction alone has to give back both
    // references.
    EXPECT_EQ(host->referenceCount(), 1u);
    EXPECT_EQ(peer->referenceCount(), 1u);
}

TEST(ProcessorComponent, AnswersScopeRequestsWithAReplyToThePeer) {
    ProcessorHarness harness;
    harness.start();
    Released<FakeConnectionPoint> peer(new FakeConnectionPoint);
    ASSERT_EQ(harness->connect(peer.get()), kResultOk);
    nimbeltest::FakeMessage request;
    request.setMessageID("zavo.nimbel.scope.request.v1");
    EXPECT_EQ(harness->notify(&request), kResultOk);
    // The reply has arrived by the time notify returns, so no waiting is needed, and one request
    // gives exactly one reply.
    ASSERT_EQ(peer->receivedIds.size(), 1u);
    EXPECT_EQ(peer->receivedIds[0], "zavo.nimbel.scope.reply.v1");
    request.setMessageID("something.else");
    // An unknown message id is reported as not handled, which callers can tell apart from the
    // invalid argument given for null.
    EXPECT_EQ(harness->notify(&request), kResultFalse);
    EXPECT_EQ(harness->notify(nullptr), kInvalidArgument);
    harness->disconnect(peer.get());
}

}  // namespace
