/*
 * Sets up and restarts the kick curve: prepare works out the lengths that depend on the sample
 * rate, while start latches what one pass needs and puts the phase at 0, from where step advances
 * it to 1.
 */
#include "engine/KickCurve.h"

#include <algorithm>
#include <cmath>

#include "engine/FollowGate.h"

namespace zavo::nimbellab {
namespace {
constexpr double kFallbackCycleSeconds = 0.5;
}  // namespace

KickCurve::KickCurve() {
    thresholdGain_ = std::exp(thresholdDbfs_ * kDecibelToNeper);
    prepare(48000.0);
}

void KickCurve::prepare(double sampleRate) {
    sampleRate_ = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    // One-pole smoothing with a time constant of 0.22 ms: at 48000 Hz that is 10.56 samples and a
    // coefficient of about 0.09.
    gainCoefficient_ = static_cast<float>(1.0 - std::exp(-1.0 / (sampleRate_ * 0.00022)));
    rearmLength_ = static_cast<int32_t>(std::trunc(sampleRate_ * 0.006));
    lockoutLength_ = static_cast<int32_t>(std::trunc(sampleRate_ * 0.02));
    reset(1.0f);
}

void KickCurve::reset(float gain) {
    phase_ = 1.0;
    smoothedGain_ = sanitizeHandOverGain(gain);
    belowCount_ = 0;
    lockoutCounter_ = 0;
    armed_ = true;
    running_ = false;
}

void KickCurve::updateThreshold(float thresholdDbfs) {
    // step compares its argument with this raw value, so a steady out-of-range threshold is
    // clamped once and not at every sample.
    thresholdArgument_ = thresholdDbfs;
    const float threshold = std::isfinite(thresholdDbfs) ? std::clamp(thresholdDbfs, -120.0f, 0.0f) : -30.0f;
    if (threshold == thresholdDbfs_) return;
    thresholdDbfs_ = threshold;
    thresholdGain_ = std::exp(threshold * kDecibelToNeper);
}

void KickCurve::start(const EnvelopeShape& shape, float depthDb, double cycleSeconds) {
    shape_ = shape;
    depthDb_ = std::isfinite(depthDb) ? std::clamp(depthDb, 0.0f, 96.0f) : 24.0f;
    phase_ = 0.0;
    running_ = true;
    lockoutCounter_ = lockoutLength_;
    const double duration = std::isfinite(cycleSeconds) && cycleSeconds > 0.0 ? cycleSeconds : kFallbackCycleSeconds;
    // A 0.5 s cycle at 48000 Hz gives a step of 1/24000; the floor of one sample keeps the step at
    // 1 or less.
    phaseStep_ = 1.0 / std::max(sampleRate_ * duration, 1.0);
}

}  // namespace zavo::nimbellab
