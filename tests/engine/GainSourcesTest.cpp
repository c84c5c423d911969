// The gain sources on their own: the kick follow gate, the kick curve and LIVE ducking.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/EnvelopeShape.h"
#include "engine/FollowGate.h"
#include "engine/KickCurve.h"
#include "engine/LiveDucker.h"

namespace {

using namespace zavo::nimbellab;

constexpr double kRate = 48000.0;
const float kThresholdGain = std::exp(-30.0f * kDecibelToNeper);  // the default -30 dBFS

int samples(double milliseconds) { return static_cast<int>(std::lround(milliseconds * kRate * 0.001)); }

// --- Follow gate ------------------------------------------------------------------

class FollowGateTest : public ::testing::Test {
protected:
    void SetUp() override { gate.prepare(kRate); }

    // Duck amounts for an impulse at `level` followed by silence.
    std::vector<float> impulseResponse(float level, int length) {
        std::vector<float> amounts;
        amounts.push_back(gate.detect(level));
        for (int n = 1; n < length; ++n) amounts.push_back(gate.detect(0.0f));
        return amounts;
    }

    FollowGate gate;
};

TEST_F(FollowGateTest, ImpulseAtThresholdDucksHoldsThenRecoversAlongAnSCurve) {
    const std::vector<float> amounts = impulseResponse(kThresholdGain, samples(200));
    int closing = 0;
    while (amounts[closing] == 1.0f) ++closing;
    // The decaying peak stays within 6 dB of the threshold for about 8.3 ms, then 6 ms of hold.
    EXPECT_NEAR(closing, samples(8.29) + samples(6.0), 2);

    const int recovery = samples(100.0);
    EXPECT_NEAR(amounts[closing + recovery / 2], 0.5f, 1e-3);
    EXPECT_NEAR(amounts[closing + recovery / 4], 1.0 - smoothstep(0.25), 1e-3);
    EXPECT_EQ(amounts[closing + recovery], 0.0f);
    for (int n = closing + 1; n <= closing + recovery; ++n) ASSERT_LE(amounts[n], amounts[n - 1]) << n;
}

TEST_F(FollowGateTest, RecoveryTimeSetsTheLengthOfTheReturn) {
    gate.setRecovery(20.0f);
    const std::vector<float> amounts = impulseResponse(kThresholdGain, samples(100));
    int closing = 0;
    while (amounts[closing] == 1.0f) ++closing;
    EXPECT_GT(amounts[closing + samples(20.0) - 2], 0.0f);
    EXPECT_EQ(amounts[closing + samples(20.0)], 0.0f);
}

TEST_F(FollowGateTest, HitsWhileOpenRestartTheLockoutOnlyOutsideIt) {
    const int lockout = samples(20.0);
    gate.detect(1.0f);
    EXPECT_EQ(gate.lockoutCounter(), lockout);
    for (int n = 1; n < samples(10.0); ++n) gate.detect(0.0f);
    gate.detect(2.0f);  // 10 ms after the first: inside the lockout, not detected
    EXPECT_EQ(gate.lockoutCounter(), lockout - samples(10.0));
    for (int n = samples(10.0) + 1; n < samples(25.0); ++n) gate.detect(0.0f);
    ASSERT_TRUE(gate.isOpen());
    gate.detect(4.0f);  // 25 ms after the first: detected, restarts the lockout
    EXPECT_EQ(gate.lockoutCounter(), lockout);
    EXPECT_TRUE(gate.isOpen());
}

TEST_F(FollowGateTest, GainMapsTheDuckAmountToDecibelsOfDepth) {
    struct Case {
        float depth, amount, expectedGain;
    };
    const Case cases[] = {{24.0f, 1.0f, 0.0630957f}, {24.0f, 0.5f, 0.2511886f}, {24.0f, 0.0f, 1.0f},
                          {36.0f, 1.0f, 0.0158489f}, {0.0f, 1.0f, 1.0f},        {24.0f, NAN, 1.0f}};
    for (const Case& c : cases) {
        gate.setDepth(c.depth);
        gate.reset(1.0f);
        float gain = 1.0f;
        for (int n = 0; n < samples(10.0); ++n) gain = gate.applyGain(c.amount, false);
        EXPECT_NEAR(gain, c.expectedGain, 1e-5) << c.depth << " dB at " << c.amount;
    }
}

// --- Kick curve -------------------------------------------------------------------

class KickCurveTest : public ::testing::Test {
protected:
    void SetUp() override { curve.prepare(kRate); }

    // One sample; true when it started a new pass of the curve.
    bool step(float level, float depth = 24.0f) {
        const bool wasRunning = curve.isRunning();
        const double phaseBefore = curve.phase();
        gain = curve.step(level, -30.0f, shape, depth, 0.5);
        return curve.isRunning() && (!wasRunning || curve.phase() < phaseBefore);
    }

    KickCurve curve;
    EnvelopeShape shape = builtInShape(1);
    float gain = 1.0f;
};

TEST_F(KickCurveTest, PlaysTheEnvelopeOncePerKickOverOneCycle) {
    EXPECT_TRUE(step(1.0f));
    const int cycle = samples(500.0);
    for (int n = 1; n < cycle; ++n) {
        step(0.0f);
        if (n == samples(15.0)) {
            EXPECT_NEAR(gain, 0.0630957f, 1e-4);  // held at full depth
        }
        if (n == static_cast<int>(0.395 * cycle)) {
            EXPECT_NEAR(gain, 0.2511886f, 0.0025f);  // halfway back
        }
    }
    for (int n = 0; n < samples(2.0); ++n) step(0.0f);
    EXPECT_FALSE(curve.isRunning());
    EXPECT_EQ(gain, 1.0f);
}

TEST_F(KickCurveTest, AKeyThatNeverFallsBelowTheRearmLevelTriggersOnce) {
    int starts = 0;
    for (int n = 0; n < samples(1500.0); ++n) starts += step(0.5f) ? 1 : 0;
    EXPECT_EQ(starts, 1);
}

TEST_F(KickCurveTest, AHitInsideTheLockoutDisarmsWithoutStarting) {
    ASSERT_TRUE(step(1.0f));
    for (int n = 1; n < samples(15.0); ++n) step(0.0f);
    const double phaseBeforeSecondHit = curve.phase();
    EXPECT_FALSE(step(1.0f));  // 15 ms after the first, armed again but inside the 20 ms lockout
    EXPECT_FALSE(curve.isArmed());
    EXPECT_GT(curve.phase(), phaseBeforeSecondHit);

    for (int n = 0; n < samples(2.0); ++n) step(0.0f);
    EXPECT_FALSE(step(1.0f));  // only 2 ms below the re-arm level since the swallowed hit
    for (int n = 0; n < samples(6.5); ++n) step(0.0f);
    EXPECT_TRUE(step(1.0f));   // 6 ms below and past the lockout: a new pass
    EXPECT_LT(curve.phase(), 1e-3);
}

TEST_F(KickCurveTest, DepthAndShapeAreLatchedAtTheKick) {
    step(1.0f, 24.0f);
    // A shape that has returned by 1.2 % of the cycle, and no depth: neither affects this pass.
    shape = customShape(0.2f, 1.2f, false, 50.0f, 50.0f, false);
    for (int n = 1; n < samples(30.0); ++n) step(0.0f, 0.0f);
    EXPECT_NEAR(gain, 0.0630957f, 1e-4);
}

// --- LIVE ducking -------------------------------------------------------------------

TEST(LiveDucker, RangeShapesTheMappingFromKeyLevelToGain) {
    struct Case {
        float range, levelOverThreshold, expectedGain;
    };
    const Case cases[] = {
        {50.0f, 0.5f, 1.0f},   {50.0f, 0.75f, 0.5f}, {50.0f, 1.0f, 0.0f}, {50.0f, 3.0f, 0.0f},
        {0.0f, 0.999f, 1.0f},  {0.0f, 1.0f, 0.0f},   {100.0f, 0.25f, 0.75f}, {100.0f, 1.0f, 0.0f},
        {200.0f, 0.25f, 0.5f}, {200.0f, 0.0f, 1.0f}, {100.0f, NAN, 1.0f},    {100.0f, -1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        LiveDucker live;
        live.configure(-30.0f, c.range, 0.0f, kRate);
        EXPECT_NEAR(live.step(c.levelOverThreshold * kThresholdGain), c.expectedGain, 2e-6)
            << "range " << c.range << " level " << c.levelOverThreshold;
    }
}

TEST(LiveDucker, FallsAtOnceAndReleasesWithItsTimeConstant) {
    LiveDucker live;
    live.configure(-30.0f, 100.0f, 100.0f, kRate);
    EXPECT_EQ(live.step(kThresholdGain), 0.0f);  // instant attack
    float gain = 0.0f;
    for (int n = 0; n < samples(100.0); ++n) gain = live.step(0.0f);
    EXPECT_NEAR(gain, 1.0 - std::exp(-1.0), 1e-3);  // 4800 samples at 48 kHz
    for (int n = 0; n < samples(900.0); ++n) gain = live.step(0.0f);
    EXPECT_NEAR(gain, 1.0f, 1e-3);
}

}  // namespace
