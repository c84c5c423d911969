// The run-wise fast paths give exactly what the per-sample definitions give: the
// vectorized sync targets against envelopeCutAt, the cycle phases and the segment-wise
// multi-point cuts against their per-sample forms, and the detector's bulk run against its
// sample-by-sample step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/FollowGate.h"
#include "engine/KeyDetector.h"
#include "engine/SyncEnvelopeRun.h"

namespace {

using namespace zavo::nimbellab;

// The sync duck amount as the engine defines it, then the follow gate's gain target.
float referenceTarget(const EnvelopeShape& shape, const PlainSyncRun& run, int32_t index) {
    const double x = index * run.quarterNotesPerSample + run.startPosition;
    float amount = 0.0f;
    if (std::isfinite(x)) {
        const double q = x / run.cycleLength;
        amount = envelopeCutAt(shape, q - std::floor(q));
    }
    return detail::duckTarget(amount, run.depthDb, run.depthGain);
}

TEST(SyncTargetKernels, MatchEnvelopeCutAtSampleForSample) {
    const EnvelopeShape shapes[] = {builtInShape(0), builtInShape(1), builtInShape(2),
                                    customShape(20.0f, 72.0f, false, 50.0f, 50.0f, true),
                                    customShape(0.2f, 1.2f, false, 50.0f, 50.0f, false),
                                    customShape(98.5f, 99.5f, false, 50.0f, 50.0f, true)};
    struct Timing {
        double quarterNotesPerSample, startPosition, cycleLength;
    };
    const Timing timings[] = {{120.0 / (60.0 * 48000.0), 0.0, 1.0},        // 120 BPM quarter notes
                              {97.3 / (60.0 * 44100.0), 1234.567, 3.0},     // 3/4 bars deep into a song
                              {200.0 / (60.0 * 8000.0), -0.4, 0.5},         // negative start (offset)
                              {60.0 / (60.0 * 384000.0), 7.99999, 4.0},
                              {1.0, std::numeric_limits<double>::infinity(), 1.0}};
    std::vector<SyncTargetKernel> kernels = {syncTargetsPortable, selectSyncTargetKernel()};
    for (SyncTargetKernel kernel : kernels) {
        for (const EnvelopeShape& shape : shapes) {
            for (const Timing& t : timings) {
                const PlainSyncRun run = makePlainSyncRun(shape, t.quarterNotesPerSample, t.startPosition, t.cycleLength,
                                                          24.0f, std::exp(-24.0f * kDecibelToNeper));
                std::vector<float> targets(256);
                for (int32_t first = 0; first < 48000; first += 253) {
                    kernel(run, first, 253, targets.data());
                    for (int32_t i = 0; i < 253; ++i) {
                        ASSERT_EQ(targets[i], referenceTarget(shape, run, first + i))
                            << "hold " << shape.hold << " start " << t.startPosition << " at " << first + i;
                    }
                }
            }
        }
    }
}

// The engine carries the segment search from sample to sample; on sanitized blocks that
// must find what the plain search finds, also when the phase wraps or jumps back.
TEST(MultiPointSearch, CarriedSegmentHintGivesThePlainResult) {
    MultiPointEnvelope blocks[3];
    blocks[0].enabled = true;  // the default pumps
    blocks[1].enabled = true;
    blocks[1].count = 12;
    for (int i = 0; i < 12; ++i) blocks[1].points[i] = {0.0f, static_cast<float>(i % 3) / 2.0f, i % 3};  // crowded at 0
    blocks[2].enabled = true;
    blocks[2].count = 2;
    for (auto& block : blocks) block = sanitizeMultiPoint(block);
    for (const auto& block : blocks) {
        int32_t segment = 1;
        double phase = 0.0;
        for (int n = 0; n < 20000; ++n) {
            phase += n % 5000 == 4999 ? -0.37 : 0.000731;  // forward, with a jump back now and then
            const double wrapped = n % 777 == 0 ? static_cast<double>(block.points[n % block.count].time)  // on a point
                                                : phase - std::floor(phase);
            ASSERT_EQ(detail::sanitizedMultiPointCut(block, wrapped, segment), multiPointCutAt(block, wrapped)) << wrapped;
        }
    }
}

// Same bits, with every NaN counted as the same value.
template <typename Float>
bool sameValue(Float a, Float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::signbit(a) == std::signbit(b) && a == b;
}

TEST(SyncPhaseKernels, MatchThePerSamplePhase) {
    const SyncTiming timings[] = {{120.0 / (60.0 * 48000.0), 0.0, 1.0},
                                  {97.3 / (60.0 * 44100.0), 1234.567, 3.0},
                                  {200.0 / (60.0 * 8000.0), -0.4, 0.5},
                                  {60.0 / (60.0 * 384000.0), 7.99999, 4.0},
                                  {1.0, std::numeric_limits<double>::infinity(), 1.0},
                                  {1.0, std::numeric_limits<double>::quiet_NaN(), 1.0}};
    for (SyncPhaseKernel kernel : {syncPhasesPortable, selectSyncPhaseKernel()}) {
        for (const SyncTiming& t : timings) {
            std::vector<double> phases(253);
            for (int32_t first = 0; first < 48000; first += 253) {
                kernel(t, first, 253, phases.data());
                for (int32_t i = 0; i < 253; ++i) {
                    const double x = (first + i) * t.quarterNotesPerSample + t.startPosition;
                    const double q = x / t.cycleLength;
                    ASSERT_TRUE(sameValue(phases[i], q - std::floor(q))) << t.startPosition << " at " << first + i;
                    if (!std::isfinite(x)) {
                        ASSERT_TRUE(std::isnan(phases[i]));
                    }
                }
            }
        }
    }
}

// Runs of phases cut segment by segment give what the sample-by-sample search gives, with
// the same segment carried on, for runs of any length and phases on points, at the cycle
// ends and not finite.
TEST(MultiPointRun, SegmentWiseCutsMatchTheSampleBySampleCut) {
    MultiPointEnvelope blocks[4];
    blocks[0].enabled = true;  // the default pumps
    blocks[1].enabled = true;
    blocks[1].count = 12;
    for (int i = 0; i < 12; ++i) blocks[1].points[i] = {0.0f, static_cast<float>(i % 3) / 2.0f, i % 3};  // crowded at 0
    blocks[2].enabled = true;
    blocks[2].count = 2;
    blocks[3].enabled = true;
    blocks[3].count = 7;
    const float times[] = {0.0f, 0.1f, 0.1f, 0.35f, 0.6f, 0.61f, 1.0f};
    const float cuts[] = {-0.0f, 0.8f, 0.3f, 0.0f, 1.0f, 0.45f, 0.2f};
    for (int i = 0; i < 7; ++i) blocks[3].points[i] = {times[i], cuts[i], (i + 1) % 3};  // every type, a repeated time
    for (auto& block : blocks) block = sanitizeMultiPoint(block);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& block : blocks) {
        std::vector<double> phases(20000);
        double phase = 0.0;
        for (int n = 0; n < 20000; ++n) {
            phase += n % 5000 == 4999 ? -0.37 : 0.000731;  // forward, with a jump back now and then
            phases[n] = n % 777 == 0 ? static_cast<double>(block.points[n % block.count].time)  // on a point
                        : n % 1999 == 0 ? nan
                        : n % 2999 == 0 ? 1.0
                                        : phase - std::floor(phase);
        }
        int32_t runSegment = 1;
        int32_t sampleSegment = 1;
        std::vector<float> runCuts(256);
        for (int32_t first = 0, length = 1; first < 20000; first += length, length = length % 219 + 37) {
            const int32_t count = std::min<int32_t>(length, 20000 - first);
            detail::sanitizedMultiPointCuts(block, phases.data() + first, count, runSegment, runCuts.data());
            for (int32_t i = 0; i < count; ++i) {
                const double x = phases[first + i];
                ASSERT_TRUE(sameValue(runCuts[i], detail::sanitizedMultiPointCut(block, x, sampleSegment))) << x;
                ASSERT_EQ(runCuts[i], multiPointCutAt(block, x)) << x;
            }
            ASSERT_EQ(runSegment, sampleSegment);
        }
    }
}

TEST(GainExponential, MatchesTheLibraryExponentialOverTheGainRange) {
    for (float x = -87.0f; x <= 0.0f; x += 0.001f) {
        const float expected = std::exp(x);
        ASSERT_NEAR(gainExponential(x), expected, expected * 4e-7f) << x;
    }
    EXPECT_EQ(gainExponential(0.0f), 1.0f);
    EXPECT_EQ(gainExponential(5.0f), 1.0f);
    EXPECT_EQ(gainExponential(std::numeric_limits<float>::quiet_NaN()), gainExponential(-87.0f));
}

// Peak runs write the history in bulk; afterwards every method must see the same history
// as a detector that went sample by sample.
TEST(KeyDetectorRun, BulkPeakRunsLeaveTheSameHistoryAsSingleSteps) {
    auto bulk = std::make_unique<KeyDetector>();
    auto single = std::make_unique<KeyDetector>();
    for (auto* detector : {bulk.get(), single.get()}) {
        detector->setRmsWindowForRate(8000.0);  // an 80-sample window wraps inside each run
        detector->clear();
    }
    std::vector<float> key1(256), key2(256), levels(256);
    const KeyDetectorMethod methods[] = {KeyDetectorMethod::peak, KeyDetectorMethod::rms, KeyDetectorMethod::peak,
                                         KeyDetectorMethod::interSamplePeak, KeyDetectorMethod::peak};
    int n = 0;
    for (int round = 0; round < 20; ++round) {
        const KeyDetectorMethod method = methods[round % 5];
        const int32_t count = 37 + 53 * (round % 5);
        for (int32_t i = 0; i < count; ++i, ++n) {
            key1[i] = n % 97 < 30 ? static_cast<float>(std::sin(n * 0.3)) : 0.0f;
            key2[i] = n % 11 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.25f * static_cast<float>(std::cos(n * 0.7));
        }
        bulk->stepRun(key1.data(), key2.data(), count, method, levels.data());
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(levels[i], single->step(key1[i], key2[i], method)) << "round " << round << " sample " << i;
        }
    }
}

}  // namespace
