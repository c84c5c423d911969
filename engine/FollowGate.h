#pragma once
// The kick follow gate: ducks by the full depth while the key is above the threshold,
// holds 6 ms after it falls 6 dB below, then recovers along an S-curve lasting the
// recovery time. It runs on every sample in every mode; in sync mode its gain mapping and
// smoothing turn the envelope's duck amount into the applied gain.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/EnvelopeShape.h"
#include "engine/GainExponential.h"

namespace zavo::nimbellab {

// 10^(-dB/20) as exp(-dB * ln(10)/20).
inline constexpr float kDecibelToNeper = 0.115129255f;
// 6 dB below a level (10^(-6/20)).
inline constexpr float kMinus6Decibels = 0.5011872f;

class FollowGate {
public:
    FollowGate();

    // Time constants for a sample rate (already sanitized) and an idle gate with gain 1.
    void prepare(double sampleRate);
    // Idle gate (closed, nothing detected, no recovery running) applying `gain`.
    void reset(float gain);

    // Cached settings; each recomputes its exponential only when the value changes.
    void setDepth(float depthDb);
    void setThreshold(float thresholdDbfs);
    void setRecovery(float recoveryMs);

    // Detection for one key level; returns the follow duck amount (1 while open, then the
    // recovery S-curve down to 0).
    float detect(float level);
    // Maps a duck amount to a target gain of up to the depth and smooths towards it.
    float applyGain(float duckAmount, bool slowSmoothing) { return smoothTowards(targetGain(duckAmount), slowSmoothing); }
    // The two halves of applyGain: the target for a duck amount (no state) and one step
    // of the gain smoothing towards a target.
    float targetGain(float duckAmount) const;
    float smoothTowards(float target, bool slowSmoothing);
    // Targets for a run of duck amounts; branch-free, so the loop vectorizes.
    void targetGains(const float* duckAmounts, float* targets, int32_t count) const;

    // Detection and smoothing for a run: for each sample, detect(levels[i]), then one
    // smoothing step towards targetFor(i, follow duck amount).
    template <typename TargetFor>
    void run(const float* levels, int32_t count, bool slowSmoothing, TargetFor&& targetFor, float* gains);

    // The two passes of run when the targets depend on the follow amounts: detection for a
    // run of levels, then smoothing towards a run of targets.
    void detectRun(const float* levels, int32_t count, float* followAmounts);
    void smoothRun(const float* targets, int32_t count, bool slowSmoothing, float* gains);

    float smoothedGain() const { return smoothedGain_; }
    float depthDb() const { return depthDb_; }
    float depthGain() const { return depthGain_; }
    bool isOpen() const { return gateOpen_; }
    int32_t lockoutCounter() const { return lockoutCounter_; }

private:
    static constexpr float kSilenceFloor = 1e-8f;     // peak and average below this count as silence
    static constexpr float kGainSnap = 1e-6f;         // the smoothed gain lands exactly on its target
    static constexpr float kKickOverAverage = 1.75f;  // a new kick must stand out of the running average

    double sampleRate_ = 48000.0;
    double recoveryStep_ = 0.0;
    double recoveryProgress_ = 1.0;
    float peakDecay_ = 0.0f;
    float averageCoefficient_ = 0.0f;
    float fastGainCoefficient_ = 0.0f;
    float slowGainCoefficient_ = 0.0f;
    int32_t holdLength_ = 1;
    int32_t lockoutLength_ = 1;
    float depthDb_ = 24.0f;
    float depthGain_ = 0.0f;
    float thresholdDbfs_ = -30.0f;
    float thresholdGain_ = 0.0f;
    float releaseThreshold_ = 0.0f;
    float recoveryMs_ = 100.0f;
    float peak_ = 0.0f;
    float average_ = 0.0f;
    float smoothedGain_ = 1.0f;
    int32_t belowCount_ = 0;
    int32_t lockoutCounter_ = 0;
    bool gateOpen_ = false;

    void updateRecoveryStep();
};


// Gain clamped to [0, 1]; 1 when not finite. Used wherever one gain source hands over to another.
float sanitizeHandOverGain(float gain);

// The per-sample steps are inline: they run for every sample in every mode.
inline float FollowGate::detect(float level) {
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
    if (recoveryProgress_ >= 1.0) return 0.0f;  // idle: no recovery running
    recoveryProgress_ = std::min(recoveryProgress_ + recoveryStep_, 1.0);
    return static_cast<float>(1.0 - smoothstep(recoveryProgress_));
}

// Full duck gives the depth gain, no duck (or a NaN) unity, anything between
// -depth * amount decibels.
namespace detail {
inline float duckTarget(float duckAmount, float depthDb, float depthGain) {
    const float between = gainExponential(-depthDb * duckAmount * kDecibelToNeper);
    return duckAmount >= 1.0f ? depthGain : duckAmount > 0.0f ? between : 1.0f;
}
}  // namespace detail

inline float FollowGate::targetGain(float duckAmount) const {
    return detail::duckTarget(duckAmount, depthDb_, depthGain_);
}

template <typename TargetFor>
void FollowGate::run(const float* levels, int32_t count, bool slowSmoothing, TargetFor&& targetFor, float* gains) {
    // A local copy: no store to `gains` can alias it, so its running values stay in
    // registers and the detection and smoothing chains of neighbouring samples overlap.
    FollowGate gate = *this;
    for (int32_t i = 0; i < count; ++i) {
        const float followAmount = gate.detect(levels[i]);
        gains[i] = gate.smoothTowards(targetFor(i, followAmount), slowSmoothing);
    }
    *this = gate;
}

inline void FollowGate::detectRun(const float* levels, int32_t count, float* followAmounts) {
    FollowGate gate = *this;  // a local copy the stores cannot alias
    for (int32_t i = 0; i < count; ++i) followAmounts[i] = gate.detect(levels[i]);
    *this = gate;
}

inline void FollowGate::smoothRun(const float* targets, int32_t count, bool slowSmoothing, float* gains) {
    FollowGate gate = *this;
    for (int32_t i = 0; i < count; ++i) gains[i] = gate.smoothTowards(targets[i], slowSmoothing);
    *this = gate;
}

inline void FollowGate::targetGains(const float* duckAmounts, float* targets, int32_t count) const {
    const float depthDb = depthDb_;
    const float depthGain = depthGain_;
    for (int32_t i = 0; i < count; ++i) targets[i] = detail::duckTarget(duckAmounts[i], depthDb, depthGain);
}

inline float FollowGate::smoothTowards(float target, bool slowSmoothing) {
    // A settled gain stays exactly on its target without arithmetic.
    if (smoothedGain_ == target) return target;
    const float coefficient = slowSmoothing ? slowGainCoefficient_ : fastGainCoefficient_;
    smoothedGain_ += (target - smoothedGain_) * coefficient;
    if (std::fabs(target - smoothedGain_) < kGainSnap) smoothedGain_ = target;
    return smoothedGain_;
}

}  // namespace zavo::nimbellab
