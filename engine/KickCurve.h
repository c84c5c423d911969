#pragma once
// The kick curve: plays the duck envelope once per detected kick, stretched over one
// cycle of the chosen division at the current tempo. Depth and shape are latched at each
// kick; the threshold acts at once. After a kick the key must stay 6 dB below the
// threshold for 6 ms before the next one can start a curve.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/EnvelopeShape.h"
#include "engine/FollowGate.h"

namespace zavo::nimbellab {

class KickCurve {
public:
    KickCurve();

    // Sample rate (48000 if not a finite positive number), then reset with gain 1.
    void prepare(double sampleRate);
    // Armed, not running, applying `gain` (clamped to [0, 1], 1 if not finite).
    void reset(float gain);

    // One sample: key level, threshold (dBFS), the shape and depth (dB) a new kick
    // latches, and the cycle duration (s) one pass lasts.
    float step(float level, float thresholdDbfs, const EnvelopeShape& shape, float depthDb, double cycleSeconds);
    // `step` for each level of a run.
    void run(const float* levels, int32_t count, float thresholdDbfs, const EnvelopeShape& shape, float depthDb,
             double cycleSeconds, float* gains);

    float smoothedGain() const { return smoothedGain_; }
    bool isRunning() const { return running_; }
    bool isArmed() const { return armed_; }
    double phase() const { return phase_; }

private:
    static constexpr float kGainSnap = 1e-6f;  // the smoothed gain lands exactly on its target

    double sampleRate_ = 48000.0;
    double phase_ = 1.0;
    double phaseStep_ = 0.0;
    float smoothedGain_ = 1.0f;
    float depthDb_ = 24.0f;
    float gainCoefficient_ = 0.0f;
    int32_t belowCount_ = 0;
    int32_t lockoutCounter_ = 0;
    int32_t rearmLength_ = 0;    // 6 ms below the re-arm level
    int32_t lockoutLength_ = 0;  // 20 ms after a started curve
    float thresholdArgument_ = -30.0f;  // as last passed in, before sanitizing
    float thresholdDbfs_ = -30.0f;
    float thresholdGain_ = 0.0f;
    bool armed_ = true;
    bool running_ = false;
    EnvelopeShape shape_;

    void updateThreshold(float thresholdDbfs);
    void start(const EnvelopeShape& shape, float depthDb, double cycleSeconds);
};

// Inline: with the kick curve on it runs for every sample.
inline float KickCurve::step(float level, float thresholdDbfs, const EnvelopeShape& shape, float depthDb, double cycleSeconds) {
    const float a = std::isfinite(level) ? std::fabs(level) : 0.0f;
    if (!(thresholdDbfs == thresholdArgument_)) updateThreshold(thresholdDbfs);
    if (lockoutCounter_ > 0) --lockoutCounter_;

    if (a < thresholdGain_ * kMinus6Decibels) {
        belowCount_ = std::min(belowCount_ + 1, rearmLength_ + 1);
        if (belowCount_ >= rearmLength_) armed_ = true;
    } else {
        belowCount_ = 0;
    }
    // A kick inside the lockout is swallowed: it disarms without starting a curve.
    if (armed_ && a >= thresholdGain_) {
        armed_ = false;
        if (lockoutCounter_ == 0) start(shape, depthDb, cycleSeconds);
    }

    const float cut = running_ ? std::clamp(envelopeCutAt(shape_, phase_), 0.0f, 1.0f) : 0.0f;
    const float target = cut > 0.0f ? gainExponential(-depthDb_ * cut * kDecibelToNeper) : 1.0f;
    smoothedGain_ += (target - smoothedGain_) * gainCoefficient_;
    if (std::fabs(smoothedGain_ - target) < kGainSnap) smoothedGain_ = target;

    if (running_) {
        phase_ += phaseStep_;
        if (phase_ >= 1.0) running_ = false;
    }
    return smoothedGain_;
}

inline void KickCurve::run(const float* levels, int32_t count, float thresholdDbfs, const EnvelopeShape& shape,
                           float depthDb, double cycleSeconds, float* gains) {
    // A local copy: no store to `gains` can alias it, so its running values stay in registers.
    KickCurve curve = *this;
    for (int32_t i = 0; i < count; ++i) gains[i] = curve.step(levels[i], thresholdDbfs, shape, depthDb, cycleSeconds);
    *this = curve;
}

}  // namespace zavo::nimbellab
