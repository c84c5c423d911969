#pragma once
// Turns the two key channels into one non-negative level per sample: sample peak,
// inter-sample peak (an oversampled estimate of the true peak) or RMS over a 10 ms window.
// The ISP history and the RMS window are kept current for every method, so switching
// methods never starts from stale data.

#include <array>
#include <cstdint>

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

    void remember(int channel, float sample);
    float interSamplePeak(float samplePeak) const;
    double rmsStep(int channel, float sample);
};

}  // namespace zavo::nimbellab
