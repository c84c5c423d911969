// The audio thread allocates nothing and takes no lock: the executable counts every
// allocation and every pthread_mutex_lock (the lock behind std::mutex) made while
// `process` runs (support/RealtimeWatch.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "ProcessFixture.h"
#include "support/RealtimeWatch.h"

namespace {

using namespace vst3;
namespace lab = zavo::nimbellab;
using nimbeltest::ProcessBlock;
using nimbeltest::ProcessorHarness;
using nimbeltest::valuesWithPlain;

// Runs one process call with the counters watching; the call's data is built beforehand,
// since building it allocates.
tresult watchedProcess(ProcessorHarness& harness, ProcessBlock& block) {
    ProcessData& data = block.data();
    nimbeltest::realtime::startWatching();
    const tresult result = harness->process(&data);
    nimbeltest::realtime::stopWatching();
    return result;
}

// A busy key with regular hits, a program tone and a playing transport.
void fillBlock(ProcessBlock& block, int blockIndex) {
    const int size = static_cast<int>(block.input(0).size());
    for (int i = 0; i < size; ++i) {
        const int n = blockIndex * size + i;
        const float hit = n % 6000 < 400 ? 0.8f : 0.01f;
        block.key(0)[i] = hit * static_cast<float>(std::sin(n * 0.37));
        block.key(1)[i] = hit * static_cast<float>(std::cos(n * 0.11));
        block.input(0)[i] = block.input(1)[i] = static_cast<float>(std::sin(n * 0.01));
    }
}

TEST(RealtimeSafety, ProcessAllocatesNothingAndTakesNoLockInAnyMode) {
    const long allocationsBefore = nimbeltest::realtime::allocationCount();
    const long locksBefore = nimbeltest::realtime::lockCount();
    ProcessorHarness harness;
    harness.start(48000.0, 4096);
    ProcessBlock block(512);
    block.setTransport(120.0, 0.0);
    block.setBar(0.0, 3, 4);

    struct Mode {
        const char* name;
        lab::ParameterValues values;
    };
    const Mode modes[] = {
        {"sync built-in", valuesWithPlain({})},
        {"sync bar custom node", valuesWithPlain({{lab::kDivision, 3}, {lab::kCustomShape, 1}, {lab::kSyncNodeEnabled, 1}})},
        {"sync inverted", valuesWithPlain({{lab::kCustomShape, 1}, {lab::kSyncInvert, 1}})},
        {"sync multi-point", valuesWithPlain({{lab::kPatternEnabled, 1}})},
        {"kick follow peak", valuesWithPlain({{lab::kMode, 1}})},
        {"kick follow ISP", valuesWithPlain({{lab::kMode, 1}, {lab::kKeyDetector, 1}})},
        {"kick curve RMS", valuesWithPlain({{lab::kMode, 1}, {lab::kKickBehavior, 1}, {lab::kKeyDetector, 2}})},
        {"kick curve multi-point", valuesWithPlain({{lab::kMode, 1}, {lab::kKickBehavior, 1}, {lab::kPatternEnabled, 1}})},
        {"LIVE ISP", valuesWithPlain({{lab::kLiveDucking, 1}, {lab::kKeyDetector, 1}, {lab::kLiveRelease, 50}})},
        {"LIVE RMS soft range", valuesWithPlain({{lab::kLiveDucking, 1}, {lab::kKeyDetector, 2}, {lab::kLiveRange, 150}})},
        {"bypassed", valuesWithPlain({{lab::kLabBypass, 1}})},
    };
    int blockIndex = 0;
    for (const Mode& mode : modes) {
        harness.loadValues(mode.values);  // adopted inside the next watched call
        for (int repeat = 0; repeat < 3; ++repeat) {
            fillBlock(block, blockIndex++);
            block.changes().clear();
            // Switches flipped mid-block exercise every hand-over between gain sources.
            for (int index : {lab::kMode, lab::kKickBehavior, lab::kLiveDucking, lab::kLabBypass, lab::kPatternEnabled}) {
                const double flipped = mode.values[index] >= 0.5f ? 0.0 : 1.0;
                block.changes().addForIndex(index, {{100 + 50 * repeat, flipped}, {400, mode.values[index]}});
            }
            block.changes().addForIndex(lab::kDepth, {{0, 0.25}, {511, 0.75}, {512, 0.5}});
            ASSERT_EQ(watchedProcess(harness, block), kResultOk) << mode.name;
            block.advanceTransport(48000.0);
        }
    }
    ProcessBlock empty(0);
    ASSERT_EQ(watchedProcess(harness, empty), kResultOk);
    ProcessBlock refused(512);
    refused.changes().addForIndex(lab::kDepth, {{0, 1.5}});
    ASSERT_EQ(watchedProcess(harness, refused), kInvalidArgument);

    EXPECT_EQ(nimbeltest::realtime::allocationCount() - allocationsBefore, 0);
    EXPECT_EQ(nimbeltest::realtime::lockCount() - locksBefore, 0);
}

// Blocks as small as hosts run them live, each with automation, and blocks where every
// parameter has a point on every sample (the last ones with queues out of sample order,
// which are sorted in storage reserved at activation).
TEST(RealtimeSafety, SmallBlocksAndHeavyAutomationAllocateNothing) {
    const long allocationsBefore = nimbeltest::realtime::allocationCount();
    const long locksBefore = nimbeltest::realtime::lockCount();
    ProcessorHarness harness;
    harness.start(48000.0, 4096);
    const lab::ParameterValues kickCurve = valuesWithPlain({{lab::kMode, 1}, {lab::kKickBehavior, 1}});
    int blockIndex = 0;
    for (const int32 size : {16, 32, 64, 4096}) {
        ProcessBlock block(size);
        block.setTransport(120.0, 0.0);
        for (int repeat = 0; repeat < 40; ++repeat) {
            if (repeat == 20) harness.loadValues(kickCurve);
            fillBlock(block, blockIndex++);
            block.changes().clear();
            const bool heavy = repeat % 4 == 3;
            for (int p = 0; p < lab::kParameterCount; ++p) {
                if (!heavy && p != lab::kDepth && p != lab::kSyncHold) continue;
                std::vector<nimbeltest::AutomationPoint> points;
                for (int32 i = 0; i < size; ++i) points.push_back({i, 0.5 + 0.4 * std::sin(0.01 * (p + 1) * (i + repeat))});
                if (heavy && repeat >= 30 && p < 2) std::reverse(points.begin(), points.end());
                block.changes().addForIndex(p, std::move(points));
            }
            ASSERT_EQ(watchedProcess(harness, block), kResultOk) << size << " samples, block " << repeat;
            block.advanceTransport(48000.0);
        }
    }
    EXPECT_EQ(nimbeltest::realtime::allocationCount() - allocationsBefore, 0);
    EXPECT_EQ(nimbeltest::realtime::lockCount() - locksBefore, 0);
}

// The counters themselves work: otherwise the test above would prove nothing.
TEST(RealtimeSafety, CountersSeeAllocationsAndLocks) {
    nimbeltest::realtime::Watch allocationWatch;
    auto* probe = new std::vector<int>(100);
    delete probe;
    allocationWatch.stop();
    EXPECT_EQ(allocationWatch.allocations(), 4);
#if defined(__linux__)
    std::mutex mutex;
    nimbeltest::realtime::Watch lockWatch;
    mutex.lock();
    lockWatch.stop();
    mutex.unlock();
    EXPECT_EQ(lockWatch.locks(), 1);
#endif
}

}  // namespace
