#include "engine/FollowGate.h"

#include <algorithm>
#include <cmath>

#include "engine/EnvelopeShape.h"

namespace zavo::nimbellab {
namespace {

constexpr float kSilenceFloor = 1e-8f;       // peak and average below this count as silence
constexpr float kGainSnap = 1e-6f;           // the smoothed gain lands exactly on its target
constexpr float kKickOverAverage = 1.75f;    // a new kick must stand out of the running average

// One-pole coefficient of a time constant in milliseconds.
float onePoleCoefficient(double sampleRate, double milliseconds) {
    return static_cast<float>(1.0 - std::exp(-1.0 / std::max(sampleRate * milliseconds * 0.001, 1.0)));
}

int32_t lengthInSamples(double sampleRate, double milliseconds) {
    return static_cast<int32_t>(std::max(std::round(sampleRate * milliseconds * 0.001), 1.0));
}

}  // namespace

float sanitizeHandOverGain(float gain) { return std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 1.0f; }

FollowGate::FollowGate() {
    depthGain_ = std::exp(-depthDb_ * kDecibelToNeper);
    thresholdGain_ = std::exp(thresholdDbfs_ * kDecibelToNeper);
    releaseThreshold_ = thresholdGain_ * kMinus6Decibels;
    prepare(48000.0);
}

void FollowGate::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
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
    recoveryProgress_ = 1.0;
    gateOpen_ = false;
    smoothedGain_ = sanitizeHandOverGain(gain);
}

void FollowGate::setDepth(float depthDb) {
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
    recoveryStep_ = 1.0 / std::max(static_cast<double>(recoveryMs_) * sampleRate_ * 0.001, 1.0);
}

float FollowGate::detect(float level) {
    const float e = std::isfinite(level) ? std::max(level, 0.0f) : 0.0f;
    const float previousPeak = peak_;
    peak_ = std::max(peak_ * peakDecay_, e);
    if (peak_ < kSilenceFloor) peak_ = 0.0f;
    if (lockoutCounter_ > 0) --lockoutCounter_;

    // While open, only a fresh rising hit outside the lockout counts (it restarts the
    // lockout); while closed, any peak at the threshold opens the gate.
    const bool kick = gateOpen_ ? lockoutCounter_ == 0 && e >= thresholdGain_ && e > previousPeak &&
                                      e > kKickOverAverage * average_
                                : peak_ >= thresholdGain_;
    average_ += (peak_ - average_) * averageCoefficient_;
    if (average_ < kSilenceFloor) average_ = 0.0f;
    if (kick) {
        lockoutCounter_ = lockoutLength_;
        gateOpen_ = true;
    }

    if (peak_ >= releaseThreshold_) {
        belowCount_ = 0;
    } else if (gateOpen_) {
        if (++belowCount_ >= holdLength_) gateOpen_ = false;
    } else {
        belowCount_ = 0;
    }

    if (gateOpen_) {
        recoveryProgress_ = 0.0;
        return 1.0f;
    }
    recoveryProgress_ = std::min(recoveryProgress_ + recoveryStep_, 1.0);
    return static_cast<float>(1.0 - smoothstep(recoveryProgress_));
}

float FollowGate::applyGain(float duckAmount, bool slowSmoothing) {
    float target = 1.0f;
    if (duckAmount >= 1.0f) {
        target = depthGain_;
    } else if (duckAmount > 0.0f) {
        target = std::exp(-depthDb_ * duckAmount * kDecibelToNeper);
    }
    const float coefficient = slowSmoothing ? slowGainCoefficient_ : fastGainCoefficient_;
    smoothedGain_ += (target - smoothedGain_) * coefficient;
    if (std::fabs(target - smoothedGain_) < kGainSnap) smoothedGain_ = target;
    return smoothedGain_;
}

}  // namespace zavo::nimbellab
