/*
 * Turns the ducking settings into the cached factors that step and stepRun read, and recomputes a
 * power or exponential when its inputs differ from those of the last call.
 */
#include "engine/LiveDucker.h"

#include <algorithm>
#include <cmath>

#include "engine/FollowGate.h"

namespace zavo::nimbellab {

namespace {
// Decibels to linear gain: a threshold of -30 becomes 10^-1.5, about 0.0316.
float thresholdGainOf(float thresholdDbfs) { return static_cast<float>(std::pow(10.0, thresholdDbfs * 0.05)); }
}  // namespace

LiveDucker::LiveDucker() { thresholdGain_ = thresholdGainOf(thresholdDbfs_); }

void LiveDucker::configure(float thresholdDbfs, float rangePercent, float releaseMs, double sampleRate) {
    const float threshold = std::isfinite(thresholdDbfs) ? std::clamp(thresholdDbfs, -120.0f, 0.0f) : -30.0f;
    if (threshold != thresholdDbfs_) {
        thresholdDbfs_ = threshold;
        thresholdGain_ = thresholdGainOf(threshold);
    }
    const float rangePercentUsed = std::isfinite(rangePercent) ? std::clamp(rangePercent, 0.0f, 200.0f) : 100.0f;
    const float rangeFactor = static_cast<float>(rangePercentUsed * 0.01);
    if (rangeFactor != rangeFactor_) {
        rangeFactor_ = rangeFactor;
        // At a range of 0 targetFor takes its hard switch and does not read the inverse, so the 0
        // merely avoids a division.
        inverseRangeFactor_ = rangeFactor > 0.0f ? 1.0f / rangeFactor : 0.0f;
    }
    const float release = std::isfinite(releaseMs) ? releaseMs : 0.0f;
    if (release != releaseMs_ || sampleRate != sampleRate_) {
        releaseMs_ = release;
        sampleRate_ = sampleRate;
        // A release of 100 ms at 48000 Hz is 4800 samples, a coefficient of about 0.99979; with 0
        // the gain jumps straight to its target.
        releaseCoefficient_ =
            release > 0.0f ? static_cast<float>(std::exp(-1.0 / std::max(release * sampleRate * 0.001, 1.0))) : 0.0f;
    }
}

void LiveDucker::setGain(float gain) { gain_ = sanitizeHandOverGain(gain); }

}  // namespace zavo::nimbellab
