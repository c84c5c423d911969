// The processor's getState and setState: what a host sees when it saves and restores an
// instance, including states it set that the audio thread has not adopted yet, the
// earlier-edition blob carried along, and awkward streams.

#include <gtest/gtest.h>

#include <string>

#include "engine/ProcessFixture.h"
#include "state/StateTestHelpers.h"

namespace {

using namespace nimbeltest;
using namespace zavo::nimbelcompat;
using zavo::nimbellab::defaultParameterValues;
using zavo::nimbellab::HostParameters;
using zavo::nimbellab::kDepth;
using zavo::nimbellab::ParameterValues;
using zavo::nimbellab::quantizeNormalized;

class ProcessorState : public ::testing::Test {
protected:
    void SetUp() override { harness.start(48000.0, ProcessorHarness::kBlockSize); }

    // The values of the state the processor writes, which must itself be well formed.
    ParameterValues writtenValues() {
        const Bytes written = harness.getState();
        StateImage image;
        EXPECT_TRUE(decodeProcessorState(written.data(), written.size(), image));
        return image.values;
    }

    ProcessorHarness harness;
};

TEST_F(ProcessorState, NewProcessorWritesABareChunkOfTheDefaults) {
    EXPECT_EQ(harness.getState(), defaultsChunk());
}

TEST_F(ProcessorState, RefusedStatesLeaveValuesAndBlobAsTheyWere) {
    const Bytes earlier = padWithBlanks(legacyParameterDocument(), 1000);
    ASSERT_EQ(harness.setState(earlier), vst3::kResultOk);
    const Bytes before = harness.getState();
    ASSERT_EQ(before.size(), 1248u);

    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case refused[] = {
        {"1.5 at index 17", chunkWithValueAt(17, 1.5f)},
        {"241 bytes", concat({defaultsChunk(), {0}})},
        {"empty", {}},
        {"blob chunk whose L says 100 in 347 bytes", handWrittenBlobChunk(100, defaultsChunk(), Bytes(99, ' '))},
        {"33017 bytes", padWithBlanks(legacyParameterDocument(), 33017)},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(harness.setState(c.bytes), vst3::kResultFalse) << c.name;
        EXPECT_EQ(harness.getState(), before) << c.name;
    }
    EXPECT_EQ(harness.processor().setState(nullptr), vst3::kResultFalse);
    EXPECT_EQ(harness.processor().getState(nullptr), vst3::kResultFalse);
}

TEST_F(ProcessorState, StoredValuesAreQuantized) {
    ASSERT_EQ(harness.setState(chunkWithValueAt(1, 0.49f)), vst3::kResultOk);
    EXPECT_EQ(writtenValues()[1], 1.0f / 3.0f);
    ASSERT_EQ(harness.runBlock(), vst3::kResultOk);
    EXPECT_EQ(writtenValues()[1], 1.0f / 3.0f);
}

TEST_F(ProcessorState, GetStateBeforeAnyBlockReturnsTheValuesJustSet) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const ParameterValues values = randomGridValues(seed);
        ASSERT_EQ(harness.setState(handWrittenParameterChunk(values)), vst3::kResultOk);
        EXPECT_EQ(harness.getState(), handWrittenParameterChunk(values)) << "seed " << seed;
    }
}

TEST_F(ProcessorState, AutomationAfterAdoptionIsWhatGetStateReturns) {
    const ParameterValues values = randomGridValues(9);
    ASSERT_EQ(harness.setState(handWrittenParameterChunk(values)), vst3::kResultOk);
    const float automatedDepth = quantizeNormalized(kDepth, values[kDepth] < 0.5f ? 0.75f : 0.25f);
    FakeParameterChanges changes;
    changes.queueFor(HostParameters::id(kDepth)).addPointAt(10, automatedDepth);
    ASSERT_EQ(harness.runBlock(&changes), vst3::kResultOk);

    ParameterValues expected = values;
    expected[kDepth] = automatedDepth;
    EXPECT_EQ(writtenValues(), expected) << "the block's automation works on top of the adopted state";

    // A state set after that block wins again until the next block has run.
    ASSERT_EQ(harness.setState(handWrittenParameterChunk(values)), vst3::kResultOk);
    EXPECT_EQ(writtenValues(), values);
    ASSERT_EQ(harness.runBlock(), vst3::kResultOk);
    EXPECT_EQ(writtenValues(), values) << "a pending state is adopted once, then published";
}

TEST_F(ProcessorState, EmptyBlobChunkIsAcceptedAndABareChunkIsWrittenBack) {
    const ParameterValues values = randomGridValues(4);
    ASSERT_EQ(harness.setState(handWrittenBlobChunk(0, handWrittenParameterChunk(values), {})), vst3::kResultOk);
    EXPECT_EQ(harness.getState(), handWrittenParameterChunk(values));
}

TEST_F(ProcessorState, EarlierEditionStateIsCarriedUntilABareChunkReplacesIt) {
    const Bytes earlier = padWithBlanks(legacyParameterDocument(), 1000);
    ASSERT_EQ(harness.setState(earlier), vst3::kResultOk);
    ParameterValues imported = defaultParameterValues();
    imported[kDepth] = zavo::nimbellab::toNormalized(kDepth, 12.0f);

    Bytes written = harness.getState();
    EXPECT_EQ(written, handWrittenBlobChunk(1000, handWrittenParameterChunk(imported), earlier));

    // Still carried after blocks and automation; only the values move.
    FakeParameterChanges changes;
    changes.queueFor(HostParameters::id(kDepth)).addPointAt(0, 1.0);
    ASSERT_EQ(harness.runBlock(&changes), vst3::kResultOk);
    imported[kDepth] = 1.0f;
    EXPECT_EQ(harness.getState(), handWrittenBlobChunk(1000, handWrittenParameterChunk(imported), earlier));

    // The written blob chunk restores the same state; a bare chunk drops the blob.
    written = harness.getState();
    ASSERT_EQ(harness.setState(written), vst3::kResultOk);
    EXPECT_EQ(harness.getState(), written);
    ASSERT_EQ(harness.setState(defaultsChunk()), vst3::kResultOk);
    EXPECT_EQ(harness.getState(), defaultsChunk());
}

TEST_F(ProcessorState, LargestStateIsReadWholeAndOneByteMoreIsRefused) {
    const Bytes largest = handWrittenBlobChunk(32768, defaultsChunk(), largestLegacyContainer());
    ASSERT_EQ(largest.size(), 33016u);
    EXPECT_EQ(harness.setState(largest), vst3::kResultOk);
    EXPECT_EQ(harness.getState(), largest);
    EXPECT_EQ(harness.setState(concat({largest, {' '}})), vst3::kResultFalse);
    EXPECT_EQ(harness.getState(), largest);
}

TEST_F(ProcessorState, AcceptsReadsEndingInResultFalseAndRefusesOtherReadErrors) {
    const ParameterValues values = randomGridValues(12);
    MemoryStream slow(handWrittenParameterChunk(values));
    slow.setReadPieceLimit(100);
    slow.setReadResult(vst3::kResultFalse);
    ASSERT_EQ(harness.processor().setState(&slow), vst3::kResultOk);
    EXPECT_EQ(writtenValues(), values);

    MemoryStream failing(defaultsChunk());
    failing.setReadResult(vst3::kInternalError);
    EXPECT_EQ(harness.processor().setState(&failing), vst3::kResultFalse);
    EXPECT_EQ(writtenValues(), values);
}

TEST_F(ProcessorState, WritesThroughStreamsThatTakePartOfTheDataAndFailsOnZero) {
    const Bytes earlier = padWithBlanks(legacyParameterDocument(), 1000);
    ASSERT_EQ(harness.setState(earlier), vst3::kResultOk);
    const Bytes expected = harness.getState();

    MemoryStream hundredAtATime;
    hundredAtATime.setWritePieceLimit(100);
    ASSERT_EQ(harness.processor().getState(&hundredAtATime), vst3::kResultOk);
    EXPECT_EQ(hundredAtATime.bytes(), expected);
    EXPECT_EQ(hundredAtATime.writeCalls(), 13);

    MemoryStream acceptsNothing;
    acceptsNothing.setWritePieceLimit(0);
    EXPECT_EQ(harness.processor().getState(&acceptsNothing), vst3::kResultFalse);
    MemoryStream failing;
    failing.setWriteResult(vst3::kInternalError);
    EXPECT_EQ(harness.processor().getState(&failing), vst3::kResultFalse);
}

}  // namespace
