#include "engine/KeyDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zavo::nimbellab {
namespace {
constexpr float kLargestFloat = std::numeric_limits<float>::max();
}  // namespace

KeyDetector::KeyDetector() : ispTable_(buildIspTable()), ispKernel_(selectIspKernel()) {}

void KeyDetector::setRmsWindowForRate(double sampleRate) {
    const double length = std::floor(sampleRate * 0.01 + 0.5);
    rmsLength_ = std::isfinite(length) ? static_cast<int32_t>(std::clamp(length, 1.0, double{kRmsMaxWindow})) : 480;
    rmsPosition_ = 0;
}

void KeyDetector::clear() {
    for (auto& ring : history_) ring.fill(0.0f);
    nonZeroCount_.fill(0);
    writePosition_ = 0;
    for (auto& squares : rmsSquares_) squares.fill(0.0);
    rmsSum_.fill(0.0);
    rmsPosition_ = 0;
}

void KeyDetector::remember(int channel, float sample) {
    auto& ring = history_[channel];
    if (ring[writePosition_] != 0.0f) --nonZeroCount_[channel];
    ring[writePosition_] = sample;
    ring[writePosition_ + kIspTapCount] = sample;
    if (sample != 0.0f) ++nonZeroCount_[channel];
}

float KeyDetector::interSamplePeak(float samplePeak) const {
    float largest = 0.0f;
    for (int channel = 0; channel < kChannels; ++channel) {
        // A ring of 256 zeros gives zero in every row: skip it without a scan.
        if (nonZeroCount_[channel] == 0) continue;
        const float* window = history_[channel].data() + writePosition_ + 1;  // oldest first
        largest = std::max({largest, std::fabs(window[kIspOldTap]), std::fabs(window[kIspNewTap]),
                            ispKernel_(window, ispTable_)});
    }
    return std::max(std::min(largest, kLargestFloat), samplePeak);
}

double KeyDetector::rmsStep(int channel, float sample) {
    auto& squares = rmsSquares_[channel];
    double& sum = rmsSum_[channel];
    const double square = static_cast<double>(sample) * sample;
    const double leaving = squares[rmsPosition_];
    const double sumBefore = sum;
    sum += square - leaving;
    squares[rmsPosition_] = square;
    // A large value leaving the window would leave cancellation error behind: re-add exactly.
    if ((leaving > 0.0 && leaving >= 0.25 * sumBefore) || sum < 0.0) {
        sum = 0.0;
        for (int32_t i = 0; i < rmsLength_; ++i) sum += squares[i];
    }
    sum = std::max(sum, 0.0);
    return std::sqrt(sum / rmsLength_);
}

float KeyDetector::step(float key1, float key2, KeyDetectorMethod method) {
    if (!std::isfinite(key1)) key1 = 0.0f;
    if (!std::isfinite(key2)) key2 = 0.0f;
    remember(0, key1);
    remember(1, key2);
    const float peak = std::max(std::fabs(key1), std::fabs(key2));
    const float isp = method == KeyDetectorMethod::interSamplePeak ? interSamplePeak(peak) : peak;
    writePosition_ = (writePosition_ + 1) % kIspTapCount;

    const double rms = std::max(rmsStep(0, key1), rmsStep(1, key2));
    rmsPosition_ = (rmsPosition_ + 1) % rmsLength_;

    switch (method) {
        case KeyDetectorMethod::interSamplePeak: return isp;
        case KeyDetectorMethod::rms: return static_cast<float>(std::min(rms, double{kLargestFloat}));
        default: return peak;
    }
}

}  // namespace zavo::nimbellab
