#pragma once
// Turns the two key channels into one non-negative level per sample: sample peak,
// inter-sample peak (an oversampled estimate of the true peak) or RMS over a 10 ms window.
// The ISP history and the RMS window are kept current for every method, so switching
// methods never starts from stale data.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/IspKernels.h"

namespace zavo::nimbellab {

enum class KeyDetectorMethod : int32_t {
    peak = 0,
    interSamplePeak = 1,
    rms = 2,
};

inline constexpr int32_t kRmsMaxWindow = 3840;  // 10 ms at 384 kHz

class KeyDetector {
public:
    KeyDetector();

    // RMS window of floor(rate * 0.01 + 0.5) samples, 1 to 3840.
    void setRmsWindowForRate(double sampleRate);
    int32_t rmsWindowLength() const { return rmsLength_; }
    // Empty history: silence in both rings and both RMS windows.
    void clear();

    float step(float key1, float key2, KeyDetectorMethod method);
    // Levels for a run of up to kMaxRun samples, the same as `step` sample by sample.
    static constexpr int32_t kMaxRun = kIspTapCount;
    void stepRun(const float* key1, const float* key2, int32_t count, KeyDetectorMethod method, float* levels);

    // Forces the portable ISP kernel (lets tests compare it with the vectorized one).
    void setIspKernel(IspKernel kernel) { ispKernel_ = kernel; }

private:
    static constexpr int kChannels = 2;
    // Each sample is written twice, at p and p + 256, so the window of the 256 most recent
    // samples is always contiguous for the vectorized dot products.
    static constexpr int kMirroredLength = 2 * kIspTapCount;

    IspTable ispTable_;
    IspKernel ispKernel_;
    std::array<std::array<float, kMirroredLength>, kChannels> history_{};
    std::array<int32_t, kChannels> nonZeroCount_{};
    int32_t writePosition_ = 0;

    std::array<std::array<double, kRmsMaxWindow>, kChannels> rmsSquares_{};
    std::array<double, kChannels> rmsSum_{};
    int32_t rmsLength_ = 480;
    int32_t rmsPosition_ = 0;
    // While another method runs only the squares are stored; the sums are re-added exactly
    // when RMS is chosen again, which gives the same level as keeping them running.
    bool rmsSumsCurrent_ = true;

    void remember(int channel, float sample);
    float interSamplePeak(float samplePeak) const;
    // Moves one channel's window on by the sample at `position`, keeping `sum` its sum.
    void advanceRmsWindow(int channel, int32_t position, float sample, double& sum);
    double exactRmsSum(int channel) const;
    double rmsStep(float key1, float key2, bool wanted);
    void rememberRun(int channel, const float* samples, int32_t count);
    void rmsRun(const float* key1, const float* key2, int32_t count, double* meanSquares);
    void storeSquaresRun(int channel, const float* samples, int32_t count);
};

// The per-sample path is inline: it runs for every sample in every mode.
inline void KeyDetector::remember(int channel, float sample) {
    auto& ring = history_[channel];
    if (ring[writePosition_] != 0.0f) --nonZeroCount_[channel];
    ring[writePosition_] = sample;
    ring[writePosition_ + kIspTapCount] = sample;
    if (sample != 0.0f) ++nonZeroCount_[channel];
}

inline void KeyDetector::advanceRmsWindow(int channel, int32_t position, float sample, double& sum) {
    double& stored = rmsSquares_[channel][position];
    const double square = static_cast<double>(sample) * sample;
    const double leaving = stored;
    const double sumBefore = sum;
    sum += square - leaving;
    stored = square;
    // A large value leaving the window would leave cancellation error behind: re-add exactly.
    if ((leaving > 0.0 && leaving >= 0.25 * sumBefore) || sum < 0.0) sum = exactRmsSum(channel);
    sum = std::max(sum, 0.0);
}

inline float KeyDetector::step(float key1, float key2, KeyDetectorMethod method) {
    if (!std::isfinite(key1)) key1 = 0.0f;
    if (!std::isfinite(key2)) key2 = 0.0f;
    remember(0, key1);
    remember(1, key2);
    const float peak = std::max(std::fabs(key1), std::fabs(key2));
    const float isp = method == KeyDetectorMethod::interSamplePeak ? interSamplePeak(peak) : peak;
    writePosition_ = (writePosition_ + 1) & (kIspTapCount - 1);
    const double meanSquare = rmsStep(key1, key2, method == KeyDetectorMethod::rms);

    switch (method) {
        case KeyDetectorMethod::interSamplePeak: return isp;
        case KeyDetectorMethod::rms:
            return static_cast<float>(std::min(std::sqrt(meanSquare), double{std::numeric_limits<float>::max()}));
        default: return peak;
    }
}

// The window moves on for every method, so a switch to RMS starts from current data.
inline double KeyDetector::rmsStep(float key1, float key2, bool wanted) {
    double meanSquare = 0.0;
    if (wanted && rmsSumsCurrent_) {
        advanceRmsWindow(0, rmsPosition_, key1, rmsSum_[0]);
        advanceRmsWindow(1, rmsPosition_, key2, rmsSum_[1]);
        meanSquare = std::max(rmsSum_[0], rmsSum_[1]) / rmsLength_;
    } else {
        rmsSquares_[0][rmsPosition_] = static_cast<double>(key1) * key1;
        rmsSquares_[1][rmsPosition_] = static_cast<double>(key2) * key2;
        rmsSumsCurrent_ = wanted;
        if (wanted) {
            rmsSum_[0] = exactRmsSum(0);
            rmsSum_[1] = exactRmsSum(1);
            meanSquare = std::max(rmsSum_[0], rmsSum_[1]) / rmsLength_;
        }
    }
    rmsPosition_ = rmsPosition_ + 1 == rmsLength_ ? 0 : rmsPosition_ + 1;
    return meanSquare;
}

}  // namespace zavo::nimbellab
