#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "engine/IspKernels.h"
#include "engine/KeyDetector.h"

namespace {

using namespace zavo::nimbellab;

// The detector is large (ISP table, RMS windows); keep it off the stack.
std::unique_ptr<KeyDetector> makeDetector(double sampleRate = 48000.0) {
    auto detector = std::make_unique<KeyDetector>();
    detector->setRmsWindowForRate(sampleRate);
    detector->clear();
    return detector;
}

int kernelCalls = 0;
float countingKernel(const float* window, const IspTable& table) {
    ++kernelCalls;
    return ispKernelPortable(window, table);
}

TEST(InterSamplePeak, SilentHistoryNeedsNoDotProduct) {
    auto detector = makeDetector();
    detector->setIspKernel(countingKernel);
    kernelCalls = 0;
    for (int n = 0; n < 1000; ++n) ASSERT_EQ(detector->step(0.0f, 0.0f, KeyDetectorMethod::interSamplePeak), 0.0f);
    EXPECT_EQ(kernelCalls, 0);

    // One sample on the first key: dot products for that key only, for exactly 256 samples.
    detector->step(0.5f, 0.0f, KeyDetectorMethod::interSamplePeak);
    for (int n = 0; n < 400; ++n) detector->step(0.0f, 0.0f, KeyDetectorMethod::interSamplePeak);
    EXPECT_EQ(kernelCalls, 256);
}

TEST(InterSamplePeak, ImpulsePeaksWhenItIs127To128SamplesOld) {
    auto detector = makeDetector();
    EXPECT_EQ(detector->step(1.0f, 0.0f, KeyDetectorMethod::interSamplePeak), 1.0f);  // the sample peak at once
    std::vector<float> levels(300);
    for (int age = 1; age < 300; ++age) levels[age] = detector->step(0.0f, 0.0f, KeyDetectorMethod::interSamplePeak);
    const auto largest = std::max_element(levels.begin() + 1, levels.end());
    const long peakAge = largest - levels.begin();
    EXPECT_TRUE(peakAge == 127 || peakAge == 128) << peakAge;
    EXPECT_NEAR(*largest, 1.0f, 1e-6);
    EXPECT_LT(levels[64], 0.05f);  // far from the interpolation point only sinc ripple remains
    EXPECT_EQ(levels[299], 0.0f);  // the impulse has left the history
}

// The interpolator written out plainly in 64-bit arithmetic.
class ReferenceInterSamplePeak {
public:
    ReferenceInterSamplePeak() {
        const double pi = std::numbers::pi;
        for (int k = 0; k < 17; ++k) {
            double sum = 0.0;
            for (int i = 0; i < 256; ++i) {
                double tap = 0.0;
                if (k == 0) {
                    tap = i == 127 ? 1.0 : 0.0;
                } else if (k == 16) {
                    tap = i == 128 ? 1.0 : 0.0;
                } else {
                    const double d = k / 16.0 - (i - 127);
                    const double sinc = d == 0.0 ? 1.0 : std::sin(pi * d) / (pi * d);
                    tap = sinc * (0.42 + 0.5 * std::cos(pi * d / 128) + 0.08 * std::cos(2 * pi * d / 128));
                }
                rows_[k][i] = tap;
                sum += tap;
            }
            for (double& tap : rows_[k]) tap /= sum;
        }
    }

    double step(float key1, float key2) {
        history_[0].push_back(key1);
        history_[1].push_back(key2);
        double largest = 0.0;
        for (const auto& channel : history_) {
            for (const auto& row : rows_) {
                double sum = 0.0;
                for (int i = 0; i < 256; ++i) {
                    const long index = static_cast<long>(channel.size()) - 256 + i;
                    sum += (index >= 0 ? channel[index] : 0.0) * row[i];
                }
                largest = std::max(largest, std::fabs(sum));
            }
        }
        return std::max(largest, static_cast<double>(std::max(std::fabs(key1), std::fabs(key2))));
    }

private:
    std::array<std::array<double, 256>, 17> rows_{};
    std::array<std::vector<double>, 2> history_;
};

// Every kernel this CPU can run, the portable one first.
std::vector<IspKernel> runnableIspKernels() {
    std::vector<IspKernel> kernels = {ispKernelPortable};
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) kernels.push_back(ispKernelAvx2);
    if (__builtin_cpu_supports("avx512f")) kernels.push_back(ispKernelAvx512);
#endif
    return kernels;
}

TEST(InterSamplePeak, EveryKernelMatchesAPlain64BitInterpolator) {
    std::vector<IspKernel> kernels = runnableIspKernels();
    kernels.push_back(selectIspKernel());
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        SCOPED_TRACE(k);
        const IspKernel kernel = kernels[k];
        auto detector = makeDetector();
        detector->setIspKernel(kernel);
        ReferenceInterSamplePeak reference;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        double worst = 0.0;
        for (int n = 0; n < 3000; ++n) {
            // Busy stereo key: two detuned sines near the band edge plus noise, with silences.
            const bool silent = n % 1000 > 900;
            const float key1 = silent ? 0.0f : static_cast<float>(0.6 * std::sin(n * 2.9)) + noise(random);
            const float key2 = silent ? 0.0f : static_cast<float>(0.8 * std::sin(n * 1.3 + 0.5));
            const double expected = reference.step(key1, key2);
            const double level = detector->step(key1, key2, KeyDetectorMethod::interSamplePeak);
            worst = std::max(worst, std::fabs(level - expected) / std::max(expected, 1e-30));
        }
        EXPECT_LT(worst, 1e-6);
    }
}

TEST(RmsDetector, ConstantLevelFillsTheWindowExactly) {
    auto detector = makeDetector();
    const int window = detector->rmsWindowLength();
    ASSERT_EQ(window, 480);
    float level = 0.0f;
    for (int n = 1; n <= window; ++n) {
        level = detector->step(0.5f, -0.5f, KeyDetectorMethod::rms);
        if (n == window / 4) {
            EXPECT_NEAR(level, 0.25f, 1e-7);  // sqrt(1/4) of the way in
        }
    }
    EXPECT_EQ(level, 0.5f);
    for (int n = 0; n < 5000; ++n) level = detector->step(0.5f, 0.5f, KeyDetectorMethod::rms);
    EXPECT_EQ(level, 0.5f);
}

TEST(RmsDetector, LargeValuesLeavingTheWindowLeaveNoResidue) {
    auto detector = makeDetector();
    detector->step(1e4f, 0.0f, KeyDetectorMethod::rms);
    float level = 0.0f;
    for (int n = 0; n < 2000; ++n) level = detector->step(1e-3f, 0.0f, KeyDetectorMethod::rms);
    EXPECT_NEAR(level, 1e-3f, 1e-12);
}

TEST(RmsDetector, WindowIsTenMillisecondsWithinLimits) {
    const std::pair<double, int> cases[] = {{48000.0, 480}, {44100.0, 441}, {8000.0, 80}, {384000.0, 3840},
                                            {768000.0, 3840}, {10.0, 1}, {std::nan(""), 480}};
    for (const auto& [rate, length] : cases) EXPECT_EQ(makeDetector(rate)->rmsWindowLength(), length) << rate;
}

TEST(KeyDetector, PeakIsTheLargerMagnitudeAndNonFiniteKeysCountAsSilence) {
    auto detector = makeDetector();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(detector->step(0.25f, -0.5f, KeyDetectorMethod::peak), 0.5f);
    for (auto method : {KeyDetectorMethod::peak, KeyDetectorMethod::interSamplePeak, KeyDetectorMethod::rms}) {
        for (int n = 0; n < 600; ++n) {
            const float level = detector->step(n % 2 ? inf : nan, n % 3 ? -inf : 0.1f, method);
            ASSERT_TRUE(std::isfinite(level) && level >= 0.0f);
        }
    }
}

}  // namespace
