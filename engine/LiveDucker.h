#pragma once
// LIVE ducking: the gain follows the key level relative to the threshold continuously,
// with an instant attack and an adjustable release. It is not limited by the depth: at
// full strength a key at the threshold mutes the program.

namespace zavo::nimbellab {

class LiveDucker {
public:
    LiveDucker();

    // thresholdDbfs clamped to -120..0 (-30 if not finite); rangePercent 0..200 (100 if
    // not finite); releaseMs >= 0 (0, no release smoothing, if not finite).
    void configure(float thresholdDbfs, float rangePercent, float releaseMs, double sampleRate);

    float step(float level);

    float gain() const { return gain_; }
    // Continue from a gain that another source was applying (clamped to [0, 1], 1 if not finite).
    void setGain(float gain);

private:
    float thresholdGain_ = 0.0f;
    float rangeFactor_ = 1.0f;
    float inverseRangeFactor_ = 1.0f;
    float releaseCoefficient_ = 0.0f;
    float gain_ = 1.0f;
    // Inputs of the cached coefficients, so exponentials run only on a change.
    float thresholdDbfs_ = -30.0f;
    float releaseMs_ = 0.0f;
    double sampleRate_ = 0.0;
};

}  // namespace zavo::nimbellab
