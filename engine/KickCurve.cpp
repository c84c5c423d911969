#include "engine/KickCurve.h"

#include <algorithm>
#include <cmath>

#include "engine/FollowGate.h"

namespace zavo::nimbellab {
namespace {
constexpr float kGainSnap = 1e-6f;
constexpr double kFallbackCycleSeconds = 0.5;
}  // namespace

KickCurve::KickCurve() {
    thresholdGain_ = std::exp(thresholdDbfs_ * kDecibelToNeper);
    prepare(48000.0);
}

void KickCurve::prepare(double sampleRate) {
    sampleRate_ = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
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
    phaseStep_ = 1.0 / std::max(sampleRate_ * duration, 1.0);
}

float KickCurve::step(float level, float thresholdDbfs, const EnvelopeShape& shape, float depthDb, double cycleSeconds) {
    const float a = std::isfinite(level) ? std::fabs(level) : 0.0f;
    updateThreshold(thresholdDbfs);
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
    const float target = cut > 0.0f ? std::exp(-depthDb_ * cut * kDecibelToNeper) : 1.0f;
    smoothedGain_ += (target - smoothedGain_) * gainCoefficient_;
    if (std::fabs(smoothedGain_ - target) < kGainSnap) smoothedGain_ = target;

    if (running_) {
        phase_ += phaseStep_;
        if (phase_ >= 1.0) running_ = false;
    }
    return smoothedGain_;
}

}  // namespace zavo::nimbellab
