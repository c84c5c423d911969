#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/EnvelopeShape.h"
#include "parameters/ValueConversion.h"

namespace {

using namespace zavo::nimbellab;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

struct PhaseCut {
    double phase;
    float cut;
};

TEST(BuiltInShape, ShapeOneCutsAtItsCharacteristicPhases) {
    const EnvelopeShape shape = builtInShape(1);
    const PhaseCut cases[] = {{0.0, 0.0f},  {0.0007, 0.5f}, {0.0014, 1.0f}, {0.03, 1.0f}, {0.07, 1.0f},
                              {0.395, 0.5f}, {0.72, 0.0f},  {0.9, 0.0f},    {1.0, 0.0f}};
    for (const auto& [phase, cut] : cases) EXPECT_NEAR(envelopeCutAt(shape, phase), cut, 1e-6) << "phase " << phase;
}

TEST(BuiltInShape, EachShapeHoldsThenReturnsOverItsOwnSpan) {
    const double holds[] = {0.045, 0.07, 0.125};
    const double returns[] = {0.44, 0.72, 0.96};
    for (int index = 0; index < kBuiltInShapeCount; ++index) {
        const EnvelopeShape shape = builtInShape(index);
        EXPECT_FLOAT_EQ(envelopeCutAt(shape, holds[index]), 1.0f) << index;
        EXPECT_NEAR(envelopeCutAt(shape, (holds[index] + returns[index]) / 2), 0.5f, 1e-6) << index;
        EXPECT_FLOAT_EQ(envelopeCutAt(shape, returns[index]), 0.0f) << index;
        EXPECT_FALSE(shape.multiPoint.enabled);
    }
}

TEST(EnvelopeCut, NonFiniteAndOutOfCyclePhases) {
    const EnvelopeShape plain = builtInShape(1);
    EXPECT_EQ(envelopeCutAt(plain, kNaN), 0.0f);
    EXPECT_EQ(envelopeCutAt(plain, std::numeric_limits<double>::infinity()), 0.0f);
    EXPECT_EQ(envelopeCutAt(plain, -0.5), 0.0f);
    EnvelopeShape inverted = plain;
    inverted.invert = true;
    EXPECT_EQ(envelopeCutAt(inverted, 1.0), 1.0f);  // the end level of an inverted cycle is full duck
}

TEST(CustomShape, HoldAndReturnAreClampedAndKeptApart) {
    struct Case {
        float hold, ret;
        double expectedHold, expectedReturn;
    };
    const Case cases[] = {
        {50.0f, 50.0f, 0.5, 0.51},         // return at least 1 % after the hold
        {98.5f, 99.5f, 0.985, 0.995},
        {0.0f, 0.0f, 0.002, 0.012},        // below the ranges
        {kNaNf, kNaNf, 0.07, 0.72},        // fall back to the defaults
        {200.0f, 200.0f, 0.985, 0.995},
    };
    for (const Case& c : cases) {
        const EnvelopeShape shape = customShape(c.hold, c.ret, false, 50.0f, 50.0f, false);
        EXPECT_NEAR(shape.hold, c.expectedHold, 1e-7) << c.hold;
        EXPECT_NEAR(shape.returnPhase, c.expectedReturn, 1e-7) << c.ret;
        EXPECT_GT(shape.returnPhase, shape.hold);
    }
}

TEST(CustomShape, InvertedShapeReleasesOverAShortAttackThenDescends) {
    const EnvelopeShape shape = customShape(20.0f, 72.0f, false, 50.0f, 50.0f, true);
    EXPECT_EQ(envelopeCutAt(shape, 0.0), 1.0f);
    EXPECT_NEAR(envelopeCutAt(shape, 0.003), 0.5f, 1e-6);  // attack clamped to 0.006 of the cycle
    EXPECT_EQ(envelopeCutAt(shape, 0.006), 0.0f);
    EXPECT_EQ(envelopeCutAt(shape, 0.2), 0.0f);
    EXPECT_NEAR(envelopeCutAt(shape, 0.46), 0.5f, 1e-6);
    EXPECT_EQ(envelopeCutAt(shape, 0.72), 1.0f);
    EXPECT_EQ(envelopeCutAt(shape, 0.99), 1.0f);

    EnvelopeShape shortHold = builtInShape(0);
    shortHold.hold = 0.001;
    shortHold.invert = true;
    EXPECT_NEAR(envelopeCutAt(shortHold, 0.0007), 0.5f, 1e-6);  // attack at least 0.0014
}

TEST(CustomShape, RecoveryNodeIsPassedWithTheLimitedSlope) {
    const EnvelopeShape shape = customShape(7.0f, 72.0f, true, 50.0f, 50.0f, false);
    ASSERT_TRUE(shape.nodeEnabled);
    EXPECT_NEAR(shape.nodeTime, 0.395, 1e-12);
    EXPECT_NEAR(envelopeCutAt(shape, 0.395), 0.5f, 1e-6);
    // Both sides allow 4.6 per unit of phase; the plain return is 2.31 there, which wins.
    EXPECT_NEAR(shape.nodeSlope, -6.0 * 0.25 / 0.65, 1e-9);
    const double h = 1e-5;
    const double measured = (envelopeCutAt(shape, 0.395 + h) - envelopeCutAt(shape, 0.395 - h)) / (2 * h);
    EXPECT_NEAR(measured, shape.nodeSlope, 0.01);
    EXPECT_EQ(envelopeCutAt(shape, 0.07), 1.0f);
    EXPECT_EQ(envelopeCutAt(shape, 0.72), 0.0f);
}

// Across the node's whole range the return never overshoots: it falls monotonically from
// full duck to none, and the inverted curve mirrors it.
TEST(CustomShape, NodeCurvesNeverOvershoot) {
    for (float position : {5.0f, 20.0f, 50.0f, 80.0f, 95.0f}) {
        for (float depth : {0.0f, 10.0f, 50.0f, 90.0f, 100.0f}) {
            const EnvelopeShape shape = customShape(7.0f, 72.0f, true, position, depth, false);
            EnvelopeShape inverted = shape;
            inverted.invert = true;
            float previous = 1.0f;
            for (int i = 0; i <= 2000; ++i) {
                const double phase = 0.07 + 0.65 * i / 2000.0;
                const float cut = envelopeCutAt(shape, phase);
                ASSERT_LE(cut, previous + 1e-6f) << position << " " << depth << " at " << phase;
                ASSERT_NEAR(envelopeCutAt(inverted, phase), 1.0f - cut, 1e-6);
                previous = cut;
            }
        }
    }
}

TEST(MultiPoint, DefaultPointsGiveFourPumps) {
    MultiPointEnvelope block;
    block.enabled = true;
    block = sanitizeMultiPoint(block);
    const PhaseCut cases[] = {{0.0, 0.0f},   {0.01, 0.0f}, {0.02, 1.0f},  {0.125, 0.5f},
                              {0.25, 0.0f},  {double{0.27f}, 1.0f}, {0.99, 0.0f},  {1.0, 0.0f}};
    for (const auto& [phase, cut] : cases) EXPECT_NEAR(multiPointCutAt(block, phase), cut, 1e-6) << phase;
}

TEST(MultiPoint, CountTwoMakesOneStepAtTheCycleEnd) {
    MultiPointEnvelope block;
    block.enabled = true;
    block.count = 2;
    block = sanitizeMultiPoint(block);
    EXPECT_EQ(block.points[1].time, 1.0f);
    EXPECT_EQ(multiPointCutAt(block, 0.5), 0.0f);
    EXPECT_EQ(multiPointCutAt(block, 0.999999), 0.0f);
    EXPECT_EQ(multiPointCutAt(block, 1.0), 1.0f);
}

TEST(MultiPoint, SanitizingOrdersAndSpacesThePoints) {
    MultiPointEnvelope block;
    block.count = 4;
    block.points[1].time = 0.5f;
    block.points[2].time = 0.1f;  // entered out of order
    block = sanitizeMultiPoint(block);
    EXPECT_EQ(block.points[0].time, 0.0f);
    EXPECT_EQ(block.points[1].time, 0.5f);
    EXPECT_FLOAT_EQ(block.points[2].time, 0.501f);
    EXPECT_GE(static_cast<double>(block.points[2].time), 0.5 + 0.001);
    EXPECT_EQ(block.points[3].time, 1.0f);

    MultiPointEnvelope crowded;
    crowded.count = 12;
    for (auto& point : crowded.points) point.time = 0.0f;
    crowded = sanitizeMultiPoint(crowded);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_NEAR(crowded.points[i].time, 0.001 * i, 1e-6) << i;
        EXPECT_GE(static_cast<double>(crowded.points[i].time) - crowded.points[i - 1].time, 0.001) << i;
    }
    EXPECT_EQ(crowded.points[11].time, 1.0f);
}

TEST(MultiPoint, SanitizingRepairsNonFiniteAndUnknownValues) {
    MultiPointEnvelope block;
    block.enabled = true;
    block.count = 30;  // clamped to 12
    block.points[3].time = kNaNf;
    block.points[4].cut = kNaNf;
    block.points[5].cut = 7.0f;
    block.points[6].segmentType = 9;
    block = sanitizeMultiPoint(block);
    EXPECT_EQ(block.count, 12);
    EXPECT_NEAR(block.points[3].time, 3.0 / 11.0, 1e-6);
    EXPECT_EQ(block.points[4].cut, 0.0f);
    EXPECT_EQ(block.points[5].cut, 1.0f);
    EXPECT_EQ(block.points[6].segmentType, kSegmentLinear);

    // Evaluation is just as careful with a block that was never sanitized.
    MultiPointEnvelope raw;
    raw.enabled = true;
    raw.points[1].cut = kNaNf;
    EXPECT_EQ(multiPointCutAt(raw, 0.02), 0.0f);
    EXPECT_EQ(multiPointCutAt(raw, kNaN), 0.0f);
}

TEST(MultiPoint, SegmentTypesShapeTheWayBetweenPoints) {
    MultiPointEnvelope block;
    block.enabled = true;
    block.count = 3;
    block.points[0] = {0.0f, 0.0f, kSegmentLinear};
    block.points[1] = {0.5f, 1.0f, kSegmentStep};
    block.points[2] = {1.0f, 0.0f, kSegmentSmooth};
    block = sanitizeMultiPoint(block);
    EXPECT_NEAR(multiPointCutAt(block, 0.125), 0.25f, 1e-6);  // linear
    EXPECT_EQ(multiPointCutAt(block, 0.5), 1.0f);
    EXPECT_EQ(multiPointCutAt(block, 0.9999), 1.0f);  // a step holds up to the next point
    EXPECT_EQ(multiPointCutAt(block, 1.0), 0.0f);

    block.points[1].segmentType = kSegmentSmooth;
    EXPECT_NEAR(multiPointCutAt(block, 0.625), 1.0 - smoothstep(0.25), 1e-6);
    block.enabled = false;
    EXPECT_EQ(multiPointCutAt(block, 0.5), 0.0f);
}

TEST(BuildEnvelopeShape, FollowsTheParameters) {
    ParameterValues values = defaultParameterValues();
    EXPECT_NEAR(buildEnvelopeShape(values).returnPhase, 0.72, 1e-12);  // built-in shape 1

    values[kShape] = toNormalized(kShape, 2.0f);
    EXPECT_NEAR(buildEnvelopeShape(values).hold, 0.125, 1e-12);

    values[kCustomShape] = 1.0f;
    values[kSyncHold] = toNormalized(kSyncHold, 20.0f);
    values[kSyncInvert] = 1.0f;
    const EnvelopeShape custom = buildEnvelopeShape(values);
    EXPECT_NEAR(custom.hold, 0.2, 1e-6);
    EXPECT_TRUE(custom.invert);

    // The multi-point block takes over, its times and cuts on their grids.
    values[kPatternEnabled] = 1.0f;
    values[kPatternCount] = toNormalized(kPatternCount, 3.0f);
    values[patternPhaseIndex(1)] = toNormalized(patternPhaseIndex(1), 40.0f);
    values[patternCutIndex(1)] = toNormalized(patternCutIndex(1), 60.0f);
    values[patternCurveIndex(0)] = toNormalized(patternCurveIndex(0), 1.0f);
    const EnvelopeShape pattern = buildEnvelopeShape(values);
    ASSERT_TRUE(pattern.multiPoint.enabled);
    EXPECT_EQ(pattern.multiPoint.count, 3);
    EXPECT_NEAR(pattern.multiPoint.points[1].time, 0.4f, 1e-6);
    EXPECT_NEAR(pattern.multiPoint.points[1].cut, 0.6f, 1e-6);
    EXPECT_NEAR(envelopeCutAt(pattern, 0.2), 0.3f, 1e-6);
}

}  // namespace
