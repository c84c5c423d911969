#pragma once
// The kick follow gate: ducks by the full depth while the key is above the threshold,
// holds 6 ms after it falls 6 dB below, then recovers along an S-curve lasting the
// recovery time. It runs on every sample in every mode; in sync mode its gain mapping and
// smoothing turn the envelope's duck amount into the applied gain.

#include <cstdint>

namespace zavo::nimbellab {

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
    float applyGain(float duckAmount, bool slowSmoothing);

    float smoothedGain() const { return smoothedGain_; }
    bool isOpen() const { return gateOpen_; }
    int32_t lockoutCounter() const { return lockoutCounter_; }

private:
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

// 10^(-dB/20) as exp(-dB * ln(10)/20).
inline constexpr float kDecibelToNeper = 0.115129255f;
// 6 dB below a level (10^(-6/20)).
inline constexpr float kMinus6Decibels = 0.5011872f;

// Gain clamped to [0, 1]; 1 when not finite. Used wherever one gain source hands over to another.
float sanitizeHandOverGain(float gain);

}  // namespace zavo::nimbellab
