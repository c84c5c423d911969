#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "scope/ILabScope.h"
#include "scope/ScopeCapture.h"

namespace {

using zavo::nimbelscope::kScopeCapacity;
using zavo::nimbelscope::ScopeRecord;
using zavo::nimbelscope::ScopeRing;
using zavo::nimbelscope::ScopeSnapshot;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every sample alike: a quiet key, a program sample of 0.5 and unity gain.
void pushSilence(ScopeRing& ring, int samples) {
    for (int i = 0; i < samples; ++i) ring.pushScopeSample(0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
}

ScopeSnapshot readOrFail(const ScopeRing& ring) {
    ScopeSnapshot snapshot;
    EXPECT_TRUE(ring.readScopeSnapshot(snapshot));
    return snapshot;
}

// The ring is large; keep it off the test's stack like the processor keeps it on the heap.
struct ScopeCaptureTest : ::testing::Test {
    std::unique_ptr<ScopeRing> ringStorage = std::make_unique<ScopeRing>();
    ScopeRing& ring = *ringStorage;
};

TEST(ScopeBinSize, IsOneMillisecondRoundedHalfUpAndAtLeastOne) {
    struct Case {
        double sampleRate;
        std::int32_t binSize;
    };
    const Case cases[] = {
        {44100.0, 44}, {48000.0, 48}, {96000.0, 96}, {8000.0, 8},  {22050.0, 22}, {1500.0, 2},
        {499.0, 1},    {500.0, 1},    {1.0, 1},      {0.0, 1},     {-48000.0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zavo::nimbelscope::scopeBinSizeFor(c.sampleRate), c.binSize) << c.sampleRate;
    }
}

TEST(ScopeBinSize, UnusableRatesGiveABinSizeThatStillCloses) {
    EXPECT_EQ(zavo::nimbelscope::scopeBinSizeFor(std::numeric_limits<double>::quiet_NaN()), 48);
    EXPECT_EQ(zavo::nimbelscope::scopeBinSizeFor(std::numeric_limits<double>::infinity()), 48);
    EXPECT_EQ(zavo::nimbelscope::scopeBinSizeFor(1e300), std::numeric_limits<std::int32_t>::max());
}

TEST_F(ScopeCaptureTest, FreshRingHasDefaultBinSizeAndAnEmptyHistory) {
    EXPECT_EQ(ring.binSize(), 48);
    ScopeSnapshot snapshot;
    snapshot.records[0].keyMax = 7.0f;  // must be overwritten by the empty history
    snapshot.recordCount = 3;
    ASSERT_TRUE(ring.readScopeSnapshot(snapshot));
    EXPECT_EQ(snapshot.recordCount, 0u);
    EXPECT_EQ(snapshot.version, 1u);
    EXPECT_EQ(snapshot.records[0].keyMax, 0.0f);
}

TEST_F(ScopeCaptureTest, ABinClosesExactlyAtItsSizeAt44100) {
    ring.resetScope(44100.0);
    pushSilence(ring, 43);
    EXPECT_EQ(readOrFail(ring).recordCount, 0u);
    pushSilence(ring, 1);
    const ScopeSnapshot snapshot = readOrFail(ring);
    ASSERT_EQ(snapshot.recordCount, 1u);
    EXPECT_EQ(snapshot.records[0].recordIndex, 1u);
    EXPECT_EQ(snapshot.records[0].sampleCount, 44u);
}

TEST_F(ScopeCaptureTest, HundredMillisecondsAt48kHzGiveHundredNumberedRecords) {
    ring.resetScope(48000.0);
    pushSilence(ring, 4800);
    const ScopeSnapshot snapshot = readOrFail(ring);
    ASSERT_EQ(snapshot.recordCount, 100u);
    for (std::uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(snapshot.records[i].recordIndex, i + 1);
        EXPECT_EQ(snapshot.records[i].sampleCount, 48u * (i + 1));
    }
    EXPECT_EQ(snapshot.records[100].recordIndex, 0u);  // unused records stay zero
}

TEST_F(ScopeCaptureTest, SixHundredMillisecondsKeepTheNewest512OldestFirst) {
    ring.resetScope(48000.0);
    pushSilence(ring, 600 * 48);
    const ScopeSnapshot snapshot = readOrFail(ring);
    ASSERT_EQ(snapshot.recordCount, kScopeCapacity);
    EXPECT_EQ(snapshot.records[0].recordIndex, 89u);
    EXPECT_EQ(snapshot.records[0].sampleCount, 89u * 48);
    EXPECT_EQ(snapshot.records[511].recordIndex, 600u);
    EXPECT_EQ(snapshot.records[511].sampleCount, 600u * 48);
    for (std::uint32_t i = 1; i < kScopeCapacity; ++i) {
        ASSERT_EQ(snapshot.records[i].recordIndex, snapshot.records[i - 1].recordIndex + 1);
    }
}

TEST_F(ScopeCaptureTest, ABinKeepsTheExtremesOfEachLane) {
    ring.resetScope(3000.0);  // three samples per bin
    //                  keyL   keyR   level  inFirst inLast outFirst outLast gain
    ring.pushScopeSample(0.2f, -0.4f, 0.3f, 0.1f, 0.6f, 0.05f, 0.3f, 0.5f);
    ring.pushScopeSample(0.9f, 0.1f, 0.7f, -0.8f, 0.2f, -0.4f, 0.1f, 0.25f);
    ring.pushScopeSample(0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.75f);
    const ScopeSnapshot snapshot = readOrFail(ring);
    ASSERT_EQ(snapshot.recordCount, 1u);
    const ScopeRecord& record = snapshot.records[0];
    EXPECT_EQ(record.keyMin, -0.4f);
    EXPECT_EQ(record.keyMax, 0.9f);
    EXPECT_EQ(record.keyLevel, 0.7f);
    EXPECT_EQ(record.inputMin, -0.8f);
    EXPECT_EQ(record.inputMax, 0.6f);
    EXPECT_EQ(record.outputMin, -0.4f);
    EXPECT_EQ(record.outputMax, 0.3f);
    EXPECT_EQ(record.gainMin, 0.25f);
    EXPECT_EQ(record.gainMax, 0.75f);
}

TEST_F(ScopeCaptureTest, NonFiniteSamplesAreRecordedAsZero) {
    ring.resetScope(48000.0);
    for (int i = 0; i < 48; ++i) ring.pushScopeSample(kInf, -kInf, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN);
    const ScopeSnapshot snapshot = readOrFail(ring);
    ASSERT_EQ(snapshot.recordCount, 1u);
    const ScopeRecord& record = snapshot.records[0];
    for (const float value : zavo::nimbelscope::valuesOf(record)) EXPECT_EQ(value, 0.0f);
}

// Eight lanes of awkward samples: signed zeros that tie with other zeros, non-finite values,
// out-of-range gains and levels, and ordinary values on both sides of zero.
struct RunLanes {
    std::array<std::vector<float>, 8> lanes;
    zavo::nimbelscope::ScopeRunSamples from(int begin) const {
        return {lanes[0].data() + begin, lanes[1].data() + begin, lanes[2].data() + begin, lanes[3].data() + begin,
                lanes[4].data() + begin, lanes[5].data() + begin, lanes[6].data() + begin, lanes[7].data() + begin};
    }
};

RunLanes awkwardRun(int length) {
    constexpr float kPalette[] = {0.0f, -0.0f, 0.25f, -0.25f, 1.5f, -1.5f, kNaN, kInf, -kInf, 0.0f, -0.0f, 0.75f, 1e-30f};
    constexpr int kPaletteSize = static_cast<int>(std::size(kPalette));
    RunLanes run;
    std::uint32_t noise = 2024;
    for (auto& lane : run.lanes) {
        lane.resize(static_cast<std::size_t>(length));
        for (float& sample : lane) {
            noise = noise * 1664525u + 1013904223u;
            sample = kPalette[(noise >> 16) % kPaletteSize];
        }
    }
    return run;
}

void expectSameBits(const ScopeSnapshot& expected, const ScopeSnapshot& actual) {
    ASSERT_EQ(actual.recordCount, expected.recordCount);
    for (std::uint32_t r = 0; r < expected.recordCount; ++r) {
        EXPECT_EQ(actual.records[r].recordIndex, expected.records[r].recordIndex);
        EXPECT_EQ(actual.records[r].sampleCount, expected.records[r].sampleCount);
        const auto wanted = zavo::nimbelscope::valuesOf(expected.records[r]);
        const auto got = zavo::nimbelscope::valuesOf(actual.records[r]);
        for (std::size_t v = 0; v < wanted.size(); ++v) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got[v]), std::bit_cast<std::uint32_t>(wanted[v]))
                << "record " << r << " value " << v;
        }
    }
}

// Runs of every length from 1 to 40 cross bin boundaries at every offset; the records must
// match pushing the same samples one at a time, down to the sign of a zero.
TEST_F(ScopeCaptureTest, RunsRecordExactlyWhatSingleSamplesRecord) {
    constexpr int kLength = 6000;
    const RunLanes run = awkwardRun(kLength);
    auto singleStorage = std::make_unique<ScopeRing>();
    ScopeRing& single = *singleStorage;
    for (const bool portable : {false, true}) {
        if (portable) ring.usePortablePieceSearch();
        for (const double rate : {48000.0, 7000.0, 1000.0}) {
            SCOPED_TRACE(testing::Message() << "portable " << portable << ", rate " << rate);
            single.resetScope(rate);
            ring.resetScope(rate);
            for (int i = 0; i < kLength; ++i) {
                single.pushScopeSample(run.lanes[0][i], run.lanes[1][i], run.lanes[2][i], run.lanes[3][i],
                                       run.lanes[4][i], run.lanes[5][i], run.lanes[6][i], run.lanes[7][i]);
            }
            for (int begin = 0, length = 1; begin < kLength; begin += length, length = length % 40 + 1) {
                ring.pushScopeRun(run.from(begin), std::min(length, kLength - begin));
            }
            expectSameBits(readOrFail(single), readOrFail(ring));
        }
    }
}

// Readers (the reply encoder, the editor) rely on gain within 0..1 and a level >= 0; an
// out-of-range sample must not make the whole history unusable.
TEST_F(ScopeCaptureTest, GainAndLevelAreHeldToTheirRanges) {
    ring.resetScope(2000.0);
    ring.pushScopeSample(0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.5f);
    ring.pushScopeSample(0.0f, 0.0f, -0.1f, 0.0f, 0.0f, 0.0f, 0.0f, -0.25f);
    const ScopeRecord record = readOrFail(ring).records[0];
    EXPECT_EQ(record.keyLevel, 0.0f);
    EXPECT_EQ(record.gainMin, 0.0f);
    EXPECT_EQ(record.gainMax, 1.0f);
}

TEST_F(ScopeCaptureTest, ClearEmptiesHistoryAndOpenBinButKeepsBinSize) {
    ring.resetScope(44100.0);
    pushSilence(ring, 10 * 44 + 30);  // ten bins and a part-filled one
    ring.clearScope();
    EXPECT_EQ(ring.binSize(), 44);
    EXPECT_EQ(readOrFail(ring).recordCount, 0u);

    pushSilence(ring, 43);
    EXPECT_EQ(readOrFail(ring).recordCount, 0u) << "the discarded samples must not close a bin";
    pushSilence(ring, 1);
    const ScopeSnapshot snapshot = readOrFail(ring);
    ASSERT_EQ(snapshot.recordCount, 1u);
    EXPECT_EQ(snapshot.records[0].recordIndex, 1u);
    EXPECT_EQ(snapshot.records[0].sampleCount, 44u);
}

TEST_F(ScopeCaptureTest, ReactivationAtANewRateEmptiesTheHistoryUntilANewBinCloses) {
    ring.resetScope(48000.0);
    pushSilence(ring, 600 * 48);
    ring.resetScope(96000.0);
    EXPECT_EQ(readOrFail(ring).recordCount, 0u);
    pushSilence(ring, 96);
    const ScopeSnapshot snapshot = readOrFail(ring);
    ASSERT_EQ(snapshot.recordCount, 1u);
    EXPECT_EQ(snapshot.records[0].recordIndex, 1u);
    EXPECT_EQ(snapshot.records[0].sampleCount, 96u);
    EXPECT_EQ(snapshot.records[0].inputMax, 0.5f);
}

TEST_F(ScopeCaptureTest, ILabScopeHistoryRejectsNullAndCopiesOtherwise) {
    ring.resetScope(48000.0);
    pushSilence(ring, 480);
    EXPECT_EQ(zavo::nimbelscope::readScopeHistory(ring, nullptr), vst3::kInvalidArgument);
    ScopeSnapshot snapshot;
    EXPECT_EQ(zavo::nimbelscope::readScopeHistory(ring, &snapshot), vst3::kResultOk);
    EXPECT_EQ(snapshot.recordCount, 10u);
}

}  // namespace
