// The real processor and controller joined the way a host joins them, each holding the
// other's connection point: processed audio must reach the controller's snapshot, and the
// processor's lifecycle points must reset and clear the history.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "controller/Controller.h"
#include "engine/Processor.h"
#include "scope/ILabScope.h"
#include "scope/ScopeCapture.h"
#include "support/FakeHost.h"
#include "vst3/component.h"

namespace {

using nimbeltest::FakeHostApplication;
using zavo::nimbelscope::ScopeSnapshot;

// A successful queryInterface hands out a reference, so the caller owns what comes back and must
// release it. A failed query is recorded with EXPECT, which doesn't stop the test.
template <typename Interface>
Interface* interfaceOf(vst3::FUnknown* object) {
    void* result = nullptr;
    EXPECT_EQ(object->queryInterface(Interface::kIid.bytes, &result), vst3::kResultOk);
    return static_cast<Interface*>(result);
}

// Stereo program and key, every sample alike.
class ConstantBlock {
public:
    // Channels 0 and 1 carry the program, 2 and 3 the key, which stays at 0.0, and 4 and 5 receive
    // the output. The pointer and bus tables point into the object's own members, so a copied
    // block would still refer to the first one's buffers.
    ConstantBlock(vst3::int32 samples, float program)
        : channels_(6, std::vector<float>(static_cast<std::size_t>(samples), 0.0f)) {
        channels_[0].assign(channels_[0].size(), program);
        channels_[1].assign(channels_[1].size(), program);
        for (std::size_t i = 0; i < channels_.size(); ++i) pointers_[i] = channels_[i].data();
        buses_[0] = {2, 0, {&pointers_[0]}};
        buses_[1] = {2, 0, {&pointers_[2]}};
        buses_[2] = {2, 0, {&pointers_[4]}};
        data_.processMode = vst3::kRealtime;
        data_.symbolicSampleSize = vst3::kSample32;
        data_.numSamples = samples;
        data_.numInputs = 2;
        data_.numOutputs = 1;
        // With numInputs at 2, the host view covers buses_[0] and buses_[1]; the output list
        // starts at buses_[2].
        data_.inputs = &buses_[0];
        data_.outputs = &buses_[2];
    }
    vst3::ProcessData* data() { return &data_; }

private:
    std::vector<std::vector<float>> channels_;
    float* pointers_[6]{};
    vst3::AudioBusBuffers buses_[3]{};
    vst3::ProcessData data_{};
};

class ScopeWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(processor->initialize(host), vst3::kResultOk);
        ASSERT_EQ(controller->initialize(host), vst3::kResultOk);
        // Naming one interface in the cast picks a single path to FUnknown, which would be
        // ambiguous for a class that inherits it through several interfaces.
        processorPoint = interfaceOf<vst3::IConnectionPoint>(static_cast<vst3::IComponent*>(processor));
        controllerPoint = interfaceOf<vst3::IConnectionPoint>(static_cast<vst3::IEditController*>(controller));
        ASSERT_EQ(processorPoint->connect(controllerPoint), vst3::kResultOk);
        ASSERT_EQ(controllerPoint->connect(processorPoint), vst3::kResultOk);
    }
    // The order mirrors the setup backwards: stop the audio, undo both connections while both
    // points are still held, release the points, then terminate and release the objects. The
    // message count comes last, because a message still held by any of them would count as live
    // until then.
    void TearDown() override {
        processor->setProcessing(false);
        processor->setActive(false);
        controllerPoint->disconnect(processorPoint);
        processorPoint->disconnect(controllerPoint);
        processorPoint->release();
        controllerPoint->release();
        processor->terminate();
        controller->terminate();
        processor->release();
        controller->release();
        host->release();
        EXPECT_EQ(nimbeltest::FakeMessage::liveMessages.load(), 0);
    }

    // Bus arrangement and setup come before activation, and processing is switched on last. Blocks
    // may hold up to 4096 samples; the largest one used here has 441.
    void start(double processorRate) {
        vst3::SpeakerArrangement inputs[2] = {vst3::SpeakerArr::kStereo, vst3::SpeakerArr::kStereo};
        vst3::SpeakerArrangement outputs[1] = {vst3::SpeakerArr::kStereo};
        ASSERT_EQ(processor->setBusArrangements(inputs, 2, outputs, 1), vst3::kResultOk);
        vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 4096, processorRate};
        ASSERT_EQ(processor->setupProcessing(&setup), vst3::kResultOk);
        ASSERT_EQ(processor->setActive(true), vst3::kResultOk);
        ASSERT_EQ(processor->setProcessing(true), vst3::kResultOk);
    }
    void process(vst3::int32 samples, float program = 0.5f) {
        ConstantBlock block(samples, program);
        ASSERT_EQ(processor->process(block.data()), vst3::kResultOk);
    }
    void processMilliseconds(int milliseconds, vst3::int32 samplesPerMillisecond) {
        for (int i = 0; i < milliseconds; ++i) process(samplesPerMillisecond);
    }
    // What the editor's frame timer would receive.
    bool fetch(ScopeSnapshot& destination, float& destinationRate) {
        return controller->getScopeSnapshot(&destination, &destinationRate);
    }

    // These are reference counted: the reference from new is given up by release in TearDown, not
    // by delete.
    FakeHostApplication* host = new FakeHostApplication;
    nimbelmodule::Processor* processor = new nimbelmodule::Processor();
    nimbelmodule::Controller* controller = new nimbelmodule::Controller();
    vst3::IConnectionPoint* processorPoint = nullptr;
    vst3::IConnectionPoint* controllerPoint = nullptr;
    std::unique_ptr<ScopeSnapshot> snapshot = std::make_unique<ScopeSnapshot>();
    float sampleRate = 0.0f;
};

TEST_F(ScopeWiringTest, ProcessedAudioReachesTheControllersSnapshot) {
    start(44100.0);
    // At 44100 Hz a record covers 44 whole samples, so 4410 samples give 100 records with 10
    // samples left over. A block of 441 is ten records and one sample, so records also have to
    // continue across block borders.
    for (int block = 0; block < 10; ++block) process(441);  // 100 ms
    ASSERT_TRUE(controller->isScopeConnected());
    ASSERT_TRUE(fetch(*snapshot, sampleRate));
    EXPECT_EQ(sampleRate, 44100.0f);
    ASSERT_EQ(snapshot->recordCount, 100u);
    for (std::uint32_t i = 0; i < snapshot->recordCount; ++i) {
        const zavo::nimbelscope::ScopeRecord& record = snapshot->records[i];
        // Indices start at 1 and sampleCount is a running total: 44 for the first record, 4400 for
        // the last.
        ASSERT_EQ(record.recordIndex, i + 1);
        ASSERT_EQ(record.sampleCount, 44u * (i + 1));
        EXPECT_EQ(record.inputMin, 0.5f);
        EXPECT_EQ(record.inputMax, 0.5f);
        EXPECT_EQ(record.keyMax, 0.0f);
        EXPECT_LE(record.outputMax, record.inputMax);
        EXPECT_GE(record.gainMin, 0.0f);
        EXPECT_LE(record.gainMax, 1.0f);
    }
}

TEST_F(ScopeWiringTest, ILabScopeGivesTheSameHistory) {
    start(48000.0);
    processMilliseconds(100, 48);
    // The interface is queried from the processor itself, so this read bypasses the controller and
    // gives a reference to compare the connected path with.
    auto* labScope = interfaceOf<zavo::foundation::ILabScope>(static_cast<vst3::IComponent*>(processor));
    ASSERT_NE(labScope, nullptr);
    auto direct = std::make_unique<ScopeSnapshot>();
    EXPECT_EQ(labScope->readScopeHistory(nullptr), vst3::kInvalidArgument);
    ASSERT_EQ(labScope->readScopeHistory(direct.get()), vst3::kResultOk);
    labScope->release();
    ASSERT_TRUE(fetch(*snapshot, sampleRate));
    ASSERT_EQ(direct->recordCount, 100u);
    EXPECT_EQ(snapshot->recordCount, direct->recordCount);
    EXPECT_EQ(snapshot->records[99].sampleCount, direct->records[99].sampleCount);
}

TEST_F(ScopeWiringTest, SwitchingProcessingClearsAndReactivationTakesTheNewRate) {
    start(48000.0);
    processMilliseconds(100, 48);
    ASSERT_EQ(processor->setProcessing(false), vst3::kResultOk);
    // The fetch still succeeds after the clear: an empty history is a valid answer, unlike a
    // missing connection.
    ASSERT_TRUE(fetch(*snapshot, sampleRate));
    EXPECT_EQ(snapshot->recordCount, 0u) << "switching processing off clears the history";

    ASSERT_EQ(processor->setActive(false), vst3::kResultOk);
    start(96000.0);
    // At 96000 Hz a record needs 96 samples, so 95 must not complete one and the next single
    // sample must.
    process(95);
    ASSERT_TRUE(fetch(*snapshot, sampleRate));
    EXPECT_EQ(snapshot->recordCount, 0u);
    process(1);
    ASSERT_TRUE(fetch(*snapshot, sampleRate));
    EXPECT_EQ(sampleRate, 96000.0f);
    ASSERT_EQ(snapshot->recordCount, 1u);
    // A total of 96 shows that counting began again from zero and didn't continue from the 4800
    // samples of the first run.
    EXPECT_EQ(snapshot->records[0].sampleCount, 96u);
}

TEST_F(ScopeWiringTest, DisconnectingTheControllerEndsTheExchange) {
    start(48000.0);
    processMilliseconds(10, 48);
    ASSERT_TRUE(fetch(*snapshot, sampleRate));
    // Just the controller's side is dropped; the processor still holds the controller's point.
    ASSERT_EQ(controllerPoint->disconnect(processorPoint), vst3::kResultOk);
    EXPECT_FALSE(controller->isScopeConnected());
    // The marker 77 shows that a failed fetch leaves the destination's record count alone.
    snapshot->recordCount = 77;
    EXPECT_FALSE(fetch(*snapshot, sampleRate));
    EXPECT_EQ(snapshot->recordCount, 77u);
    // Reconnecting one side is enough to fetch again without processing more audio, and it
    // restores the pairing that TearDown takes apart.
    ASSERT_EQ(controllerPoint->connect(processorPoint), vst3::kResultOk);
    EXPECT_TRUE(fetch(*snapshot, sampleRate));
}

}  // namespace
