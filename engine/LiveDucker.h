#pragma once
// LIVE ducking: the gain follows the key level relative to the threshold continuously,
// with an instant attack and an adjustable release. It is not limited by the depth: at
// full strength a key at the threshold mutes the program.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zavo::nimbellab {

class LiveDucker {
public:
    LiveDucker();

    // thresholdDbfs clamped to -120..0 (-30 if not finite); rangePercent 0..200 (100 if
    // not finite); releaseMs >= 0 (0, no release smoothing, if not finite).
    void configure(float thresholdDbfs, float rangePercent, float releaseMs, double sampleRate);

    float step(float level);
    // The same for a run of levels (the targets first, then the serial release).
    void stepRun(const float* levels, float* gains, int32_t count);

    float gain() const { return gain_; }
    // Continue from a gain that another source was applying (clamped to [0, 1], 1 if not finite).
    void setGain(float gain);

private:
    float targetFor(float level) const;
    float release(float target);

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

// The gain the key level asks for, before the release.
inline float LiveDucker::targetFor(float level) const {
    const float f = std::isfinite(level) && level > 0.0f ? level : 0.0f;
    const float over = f / thresholdGain_;
    const float m = rangeFactor_;
    float duck = 0.0f;
    if (m <= 0.0f) {
        duck = over >= 1.0f ? 1.0f : 0.0f;  // a hard switch at the threshold
    } else if (m < 1.0f) {
        duck = std::clamp((over - (1.0f - m)) / m, 0.0f, 1.0f);  // a linear ramp up to the threshold
    } else if (over >= 1.0f) {
        duck = 1.0f;
    } else if (over > 0.0f) {
        // Full duck at the threshold, a softer knee for larger ranges (a straight line at 100 %).
        duck = m == 1.0f ? over : std::pow(over, inverseRangeFactor_);
    }
    return 1.0f - duck;
}

// The gain falls at once and rises through the release.
inline float LiveDucker::release(float target) {
    if (gain_ < target && releaseCoefficient_ != 0.0f) target = (gain_ - target) * releaseCoefficient_ + target;
    gain_ = target;
    return gain_;
}

inline float LiveDucker::step(float level) { return release(targetFor(level)); }

inline void LiveDucker::stepRun(const float* levels, float* gains, int32_t count) {
    for (int32_t i = 0; i < count; ++i) gains[i] = targetFor(levels[i]);
    LiveDucker live = *this;  // a local copy the stores to `gains` cannot alias
    for (int32_t i = 0; i < count; ++i) gains[i] = live.release(gains[i]);
    *this = live;
}

}  // namespace zavo::nimbellab
