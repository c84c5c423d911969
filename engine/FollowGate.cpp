/*
 * Derives the coefficients, sample counts and gains that the inline per-sample steps read. Setters
 * sanitize first and recompute only on a change, while prepare() rebuilds what depends on the
 * sample rate and then clears the running state. Depth, threshold and recovery time survive both
 * prepare() and reset().
 */
#include "engine/FollowGate.h"

#include <algorithm>
#include <cmath>

namespace zavo::nimbellab {
namespace {

// One-pole coefficient of a time constant in milliseconds.
float onePoleCoefficient(double sampleRate, double milliseconds) {
    return static_cast<float>(1.0 - std::exp(-1.0 / std::max(sampleRate * milliseconds * 0.001, 1.0)));
}

int32_t lengthInSamples(double sampleRate, double milliseconds) {
    // At least one sample; 6 ms at 48000 Hz gives 288.
    return static_cast<int32_t>(std::max(std::round(sampleRate * milliseconds * 0.001), 1.0));
}

}  // namespace

float sanitizeHandOverGain(float gain) { return std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 1.0f; }

FollowGate::FollowGate() {
    // The setters return early on an unchanged value, so the gains for the default settings must
    // be computed here.
    depthGain_ = std::exp(-depthDb_ * kDecibelToNeper);
    thresholdGain_ = std::exp(thresholdDbfs_ * kDecibelToNeper);
    releaseThreshold_ = thresholdGain_ * kMinus6Decibels;
    prepare(48000.0);
}

void FollowGate::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    // A factor kept per sample, not a step towards a target like the coefficients below.
    peakDecay_ = static_cast<float>(std::exp(-1.0 / std::max(sampleRate * 12.0 * 0.001, 1.0)));
    averageCoefficient_ = onePoleCoefficient(sampleRate, 9.0);
    fastGainCoefficient_ = onePoleCoefficient(sampleRate, 0.22);
    slowGainCoefficient_ = onePoleCoefficient(sampleRate, 0.3);
    holdLength_ = lengthInSamples(sampleRate, 6.0);
    lockoutLength_ = lengthInSamples(sampleRate, 20.0);
    updateRecoveryStep();
    reset(1.0f);
}

void FollowGate::reset(float gain) {
    peak_ = 0.0f;
    average_ = 0.0f;
    belowCount_ = 0;
    lockoutCounter_ = 0;
    // 1 means finished; 0 would make detect() start a recovery from full duck.
    recoveryProgress_ = 1.0;
    gateOpen_ = false;
    smoothedGain_ = sanitizeHandOverGain(gain);
}

void FollowGate::setDepth(float depthDb) {
    // The sign is dropped, so -24 and 24 both duck by 24 dB.
    const float depth = std::isfinite(depthDb) ? std::min(std::fabs(depthDb), 96.0f) : 24.0f;
    if (depth == depthDb_) return;
    depthDb_ = depth;
    depthGain_ = std::exp(-depth * kDecibelToNeper);
}

void FollowGate::setThreshold(float thresholdDbfs) {
    const float threshold = std::isfinite(thresholdDbfs) ? std::clamp(thresholdDbfs, -120.0f, 0.0f) : -30.0f;
    if (threshold == thresholdDbfs_) return;
    thresholdDbfs_ = threshold;
    thresholdGain_ = std::exp(threshold * kDecibelToNeper);
    releaseThreshold_ = thresholdGain_ * kMinus6Decibels;
}

void FollowGate::setRecovery(float recoveryMs) {
    const float recovery = std::isfinite(recoveryMs) ? std::clamp(recoveryMs, 0.0f, 5000.0f) : 100.0f;
    if (recovery == recoveryMs_) return;
    recoveryMs_ = recovery;
    updateRecoveryStep();
}

void FollowGate::updateRecoveryStep() {
    // 100 ms at 48000 Hz gives 1/4800 per sample; 0 ms gives 1, ending the recovery in one sample.
    recoveryStep_ = 1.0 / std::max(static_cast<double>(recoveryMs_) * sampleRate_ * 0.001, 1.0);
}

}  // namespace zavo::nimbellab
