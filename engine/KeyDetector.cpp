#include "engine/KeyDetector.h"

#include <algorithm>
#include <array>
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
    rmsSumsCurrent_ = true;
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

void KeyDetector::stepRun(const float* key1, const float* key2, int32_t count, KeyDetectorMethod method, float* levels) {
    if (method != KeyDetectorMethod::peak) {
        for (int32_t i = 0; i < count; ++i) levels[i] = step(key1[i], key2[i], method);
        return;
    }
    // The sample peak needs no history, so the history and the RMS window are written for
    // the whole run at once.
    std::array<float, kMaxRun> clean1;
    std::array<float, kMaxRun> clean2;
    for (int32_t i = 0; i < count; ++i) {
        clean1[i] = std::isfinite(key1[i]) ? key1[i] : 0.0f;
        clean2[i] = std::isfinite(key2[i]) ? key2[i] : 0.0f;
        levels[i] = std::max(std::fabs(clean1[i]), std::fabs(clean2[i]));
    }
    rememberRun(0, clean1.data(), count);
    rememberRun(1, clean2.data(), count);
    writePosition_ = (writePosition_ + count) & (kIspTapCount - 1);
    storeSquaresRun(0, clean1.data(), count);
    storeSquaresRun(1, clean2.data(), count);
    rmsPosition_ = (rmsPosition_ + count) % rmsLength_;
    rmsSumsCurrent_ = false;
}

// The ring positions of a run are contiguous up to the wrap at 256.
void KeyDetector::rememberRun(int channel, const float* samples, int32_t count) {
    float* ring = history_[channel].data();
    int32_t position = writePosition_;
    int32_t nonZero = nonZeroCount_[channel];
    for (int32_t done = 0; done < count;) {
        const int32_t length = std::min(count - done, kIspTapCount - position);
        for (int32_t j = 0; j < length; ++j) {
            const float sample = samples[done + j];
            nonZero += (sample != 0.0f) - (ring[position + j] != 0.0f);
            ring[position + j] = sample;
            ring[position + j + kIspTapCount] = sample;
        }
        done += length;
        position = 0;
    }
    nonZeroCount_[channel] = nonZero;
}

void KeyDetector::storeSquaresRun(int channel, const float* samples, int32_t count) {
    double* squares = rmsSquares_[channel].data();
    int32_t position = rmsPosition_;
    for (int32_t done = 0; done < count;) {
        const int32_t length = std::min(count - done, rmsLength_ - position);
        for (int32_t j = 0; j < length; ++j) squares[position + j] = static_cast<double>(samples[done + j]) * samples[done + j];
        done += length;
        position = 0;
    }
}

void KeyDetector::recomputeRmsSum(int channel) {
    double sum = 0.0;
    for (int32_t i = 0; i < rmsLength_; ++i) sum += rmsSquares_[channel][i];
    rmsSum_[channel] = sum;
}

}  // namespace zavo::nimbellab
