// One thread sets and gets states while another runs blocks with automation. Every state
// getState writes must be one whole set of values: either one that setState installed, or
// one that a block published (an installed set with the automated parameter moved). A torn
// read of either exchange slot would mix two sets and be caught here.

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>
#include <vector>

#include "engine/ProcessFixture.h"
#include "state/StateTestHelpers.h"

namespace {

using namespace nimbeltest;
using namespace zavo::nimbelcompat;
using zavo::nimbellab::HostParameters;
using zavo::nimbellab::kDepth;
using zavo::nimbellab::kParameterCount;
using zavo::nimbellab::ParameterValues;
using zavo::nimbellab::quantizeNormalized;

constexpr int kAutomatedIndex = kDepth;
constexpr int kInstalledSetCount = 16;
constexpr int kAutomationValueCount = 5;

struct Candidates {
    std::vector<ParameterValues> installed;  // the defaults, then every set setState may install
    std::vector<float> automation;           // values the blocks give the automated parameter
};

Candidates makeCandidates() {
    Candidates candidates;
    candidates.installed.push_back(zavo::nimbellab::defaultParameterValues());
    for (int k = 0; k < kInstalledSetCount; ++k) candidates.installed.push_back(randomGridValues(100 + k));
    for (int j = 0; j < kAutomationValueCount; ++j)
        candidates.automation.push_back(quantizeNormalized(kAutomatedIndex, 0.1f + 0.2f * j));
    return candidates;
}

bool isWholeSet(const ParameterValues& values, const Candidates& candidates) {
    for (const ParameterValues& installed : candidates.installed) {
        bool matches = true;
        for (int index = 0; index < kParameterCount && matches; ++index) {
            if (index == kAutomatedIndex) continue;
            matches = values[index] == installed[index];
        }
        if (!matches) continue;
        const float automated = values[kAutomatedIndex];
        if (automated == installed[kAutomatedIndex]) return true;
        for (float value : candidates.automation)
            if (automated == value) return true;
    }
    return false;
}

TEST(ProcessorStateConcurrency, GetStateNeverMixesTwoSetsOfValues) {
    const Candidates candidates = makeCandidates();
    std::vector<Bytes> chunks;
    for (int k = 1; k <= kInstalledSetCount; ++k) chunks.push_back(handWrittenParameterChunk(candidates.installed[k]));

    ProcessorHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start(48000.0, ProcessorHarness::kBlockSize));
    std::atomic<int> blocksRun{0};
    std::atomic<int> blockFailures{0};

    // A failed check below returns from the test: the audio thread is then stopped and
    // joined on the way out, before anything it uses goes.
    std::jthread audio([&](std::stop_token stop) {
        FakeParameterChanges changes;
        FakeParamValueQueue& queue = changes.queueFor(HostParameters::id(kAutomatedIndex));
        for (int block = 0; !stop.stop_requested(); ++block) {
            queue.clearPoints();
            queue.addPointAt(block % ProcessorHarness::kBlockSize, candidates.automation[block % kAutomationValueCount]);
            if (harness.runBlock(&changes) != vst3::kResultOk) blockFailures.fetch_add(1);
            blocksRun.fetch_add(1);
        }
    });

    constexpr int kRounds = 1500;
    int statesChecked = 0;
    int mixedStates = 0;
    int refusedGets = 0;
    // Keep going until the audio thread has run at least as many blocks as there were
    // rounds, so that the two threads overlap however the machine schedules them.
    for (int round = 0; round < kRounds || blocksRun.load() < kRounds; ++round) {
        if (round % 3 == 0) {
            EXPECT_EQ(harness.setState(chunks[round % chunks.size()]), vst3::kResultOk);
        }
        const Bytes written = harness.getState();
        // A host saving its project does not ask twice: getState must not give up because
        // the audio thread keeps publishing.
        if (written.empty()) {
            ++refusedGets;
            continue;
        }
        StateImage image;
        ASSERT_TRUE(decodeProcessorState(written.data(), written.size(), image));
        ++statesChecked;
        if (!isWholeSet(image.values, candidates)) ++mixedStates;
    }
    audio.request_stop();
    audio.join();

    EXPECT_EQ(mixedStates, 0);
    EXPECT_EQ(blockFailures.load(), 0);
    EXPECT_EQ(refusedGets, 0);
    EXPECT_GE(statesChecked, kRounds);
}

}  // namespace
