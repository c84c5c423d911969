#include "engine/IspKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zavo::nimbellab {
namespace {

// Blackman-windowed sinc centred on the interpolation point, 64-bit until stored.
double windowedSinc(int phase, int tap) {
    const double pi = std::numbers::pi;
    const double d = phase / 16.0 - (tap - kIspOldTap);
    const double sinc = d == 0.0 ? 1.0 : std::sin(pi * d) / (pi * d);
    const double window = 0.42 + 0.5 * std::cos(pi * d / 128.0) + 0.08 * std::cos(2.0 * pi * d / 128.0);
    return sinc * window;
}

// Lanes per partial sum in the portable kernel; the same summation layout as the AVX2 kernel.
constexpr int kLanes = 8;

}  // namespace

IspTable buildIspTable() {
    IspTable table{};
    for (int row = 0; row < kIspFractionalRowCount; ++row) {
        const int phase = row + 1;
        double rowSum = 0.0;
        std::array<double, kIspTapCount> taps{};
        for (int tap = 0; tap < kIspTapCount; ++tap) {
            taps[tap] = windowedSinc(phase, tap);
            rowSum += taps[tap];
        }
        for (int tap = 0; tap < kIspTapCount; ++tap) {
            table.taps[row * kIspTapCount + tap] = static_cast<float>(taps[tap] / rowSum);
        }
    }
    return table;
}

float ispKernelPortable(const float* window, const IspTable& table) {
    float largest = 0.0f;
    for (int row = 0; row < kIspFractionalRowCount; ++row) {
        const float* taps = table.row(row);
        float partial[kLanes] = {};
        for (int i = 0; i < kIspTapCount; i += kLanes) {
            for (int lane = 0; lane < kLanes; ++lane) partial[lane] += window[i + lane] * taps[i + lane];
        }
        float sum = 0.0f;
        for (float value : partial) sum += value;
        largest = std::max(largest, std::fabs(sum));
    }
    return largest;
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

__attribute__((target("avx2,fma"))) float horizontalSum(__m256 v) {
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}

// Rows are taken in groups small enough to keep every accumulator in a register: each
// window load then serves all rows of the group.
template <int kRows>
__attribute__((target("avx2,fma"))) float largestOfRowGroup(const float* window, const float* firstRow) {
    __m256 sums[kRows];
#pragma GCC unroll 8
    for (int r = 0; r < kRows; ++r) sums[r] = _mm256_setzero_ps();
    for (int i = 0; i < kIspTapCount; i += 8) {
        const __m256 samples = _mm256_loadu_ps(window + i);
#pragma GCC unroll 8
        for (int r = 0; r < kRows; ++r) {
            sums[r] = _mm256_fmadd_ps(samples, _mm256_loadu_ps(firstRow + r * kIspTapCount + i), sums[r]);
        }
    }
    float largest = 0.0f;
#pragma GCC unroll 8
    for (int r = 0; r < kRows; ++r) largest = std::max(largest, std::fabs(horizontalSum(sums[r])));
    return largest;
}

}  // namespace

__attribute__((target("avx2,fma"))) float ispKernelAvx2(const float* window, const IspTable& table) {
    constexpr int kFirstGroup = 8;
    constexpr int kSecondGroup = kIspFractionalRowCount - kFirstGroup;
    return std::max(largestOfRowGroup<kFirstGroup>(window, table.row(0)),
                    largestOfRowGroup<kSecondGroup>(window, table.row(kFirstGroup)));
}

// GCC 12's AVX-512 headers fill unused lanes with deliberately undefined values, which its
// own -Wuninitialized then reports from inside the header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"

__attribute__((target("avx512f"))) float horizontalSum512(__m512 v) {
    const __m256 low = _mm512_castps512_ps256(v);
    const __m256 high = _mm512_castps512_ps256(_mm512_shuffle_f32x4(v, v, 0xEE));  // lanes 8..15 moved down
    const __m256 half = _mm256_add_ps(low, high);
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(half), _mm256_extractf128_ps(half, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}

// With 32 vector registers all 15 accumulators stay in registers, so every window load
// serves all rows, 16 taps at a time.
__attribute__((target("avx512f"))) float ispKernelAvx512(const float* window, const IspTable& table) {
    __m512 sums[kIspFractionalRowCount];
#pragma GCC unroll 15
    for (int r = 0; r < kIspFractionalRowCount; ++r) sums[r] = _mm512_setzero_ps();
    for (int i = 0; i < kIspTapCount; i += 16) {
        const __m512 samples = _mm512_loadu_ps(window + i);
#pragma GCC unroll 15
        for (int r = 0; r < kIspFractionalRowCount; ++r) {
            sums[r] = _mm512_fmadd_ps(samples, _mm512_loadu_ps(table.row(r) + i), sums[r]);
        }
    }
    float largest = 0.0f;
#pragma GCC unroll 15
    for (int r = 0; r < kIspFractionalRowCount; ++r) largest = std::max(largest, std::fabs(horizontalSum512(sums[r])));
    return largest;
}

#pragma GCC diagnostic pop
#endif

IspKernel selectIspKernel() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return ispKernelAvx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return ispKernelAvx2;
#endif
    return ispKernelPortable;
}

}  // namespace zavo::nimbellab
