#pragma once
// exp(x) for the gain targets, written without branches or library calls so that loops over
// a run of samples vectorize. Gain targets are exp(-dB * ln(10)/20) for 0..96 dB, so only
// x in [-87, 0] matters; outside that range the result is that of the nearest end, and a
// NaN gives exp(-87). Accurate to a few units in the last place of a float.

#include <bit>
#include <cstdint>

namespace zavo::nimbellab {

inline float gainExponential(float x) {
    // NaN-safe clamp: a NaN fails the first comparison.
    x = x > -87.0f ? x : -87.0f;
    x = x < 0.0f ? x : 0.0f;
    // exp(x) = 2^n * exp(r) with n = round(x / ln 2) and |r| <= ln(2)/2.
    constexpr float kLog2e = 1.44269504f;
    constexpr float kRoundingShift = 12582912.0f;  // 1.5 * 2^23: adding it rounds to an integer
    constexpr float kLn2High = 0.693145751953125f;
    constexpr float kLn2Low = 1.428606765330187e-6f;
    const float n = (x * kLog2e + kRoundingShift) - kRoundingShift;
    const float r = (x - n * kLn2High) - n * kLn2Low;
    // Taylor series to degree 7: the truncation error stays below 1e-8 for |r| <= ln(2)/2.
    float p = 1.0f / 5040.0f;
    p = p * r + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    const float scale = std::bit_cast<float>(static_cast<int32_t>(static_cast<int32_t>(n) + 127) << 23);
    return p * scale;
}

}  // namespace zavo::nimbellab
