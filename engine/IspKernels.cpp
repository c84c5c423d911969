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

std::array<double, kIspTapCount> normalizedRow(int phase) {
    std::array<double, kIspTapCount> taps{};
    double rowSum = 0.0;
    for (int tap = 0; tap < kIspTapCount; ++tap) {
        taps[tap] = windowedSinc(phase, tap);
        rowSum += taps[tap];
    }
    for (double& tap : taps) tap /= rowSum;
    return taps;
}

// Lanes per partial sum in the portable kernel; the same summation layout as the AVX2 kernel.
constexpr int kLanes = 8;

float dotProduct(const float* a, const float* b) {
    float partial[kLanes] = {};
    for (int i = 0; i < kIspFoldedTapCount; i += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) partial[lane] += a[i + lane] * b[i + lane];
    }
    float sum = 0.0f;
    for (float value : partial) sum += value;
    return sum;
}

}  // namespace

IspTable buildIspTable() {
    IspTable table{};
    for (int pair = 0; pair <= kIspRowPairCount; ++pair) {
        const std::array<double, kIspTapCount> row = normalizedRow(pair + 1);
        for (int tap = 0; tap < kIspFoldedTapCount; ++tap) {
            const double mirrored = row[kIspTapCount - 1 - tap];
            table.taps[IspTable::evenOffset(pair) + tap] = static_cast<float>((row[tap] + mirrored) / 2.0);
            if (pair < kIspRowPairCount) {
                table.taps[IspTable::oddOffset(pair) + tap] = static_cast<float>((row[tap] - mirrored) / 2.0);
            }
        }
    }
    return table;
}

float ispKernelPortable(const float* window, const IspTable& table) {
    float sums[kIspFoldedTapCount];
    float differences[kIspFoldedTapCount];
    for (int t = 0; t < kIspFoldedTapCount; ++t) {
        sums[t] = window[t] + window[kIspTapCount - 1 - t];
        differences[t] = window[t] - window[kIspTapCount - 1 - t];
    }
    float largest = std::fabs(dotProduct(table.evenHalf(kIspRowPairCount), sums));
    for (int pair = 0; pair < kIspRowPairCount; ++pair) {
        const float pairLargest =
            std::fabs(dotProduct(table.evenHalf(pair), sums)) + std::fabs(dotProduct(table.oddHalf(pair), differences));
        largest = std::max(largest, pairLargest);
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

// Pairs are taken in groups small enough to keep every accumulator in a register: each
// folded window chunk then serves all rows of the group.
template <int kFirstPair, int kPairs, bool kWithMiddle>
__attribute__((target("avx2,fma"))) float largestOfPairGroup(const float* window, const IspTable& table) {
    constexpr int kLanes8 = 8;
    const __m256i reversed = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    __m256 even[kPairs];
    __m256 odd[kPairs];
    __m256 middle = _mm256_setzero_ps();
#pragma GCC unroll 8
    for (int p = 0; p < kPairs; ++p) even[p] = odd[p] = _mm256_setzero_ps();
    for (int t = 0; t < kIspFoldedTapCount; t += kLanes8) {
        const __m256 early = _mm256_loadu_ps(window + t);
        const __m256 late = _mm256_permutevar8x32_ps(_mm256_loadu_ps(window + kIspTapCount - kLanes8 - t), reversed);
        const __m256 sum = _mm256_add_ps(early, late);
        const __m256 difference = _mm256_sub_ps(early, late);
#pragma GCC unroll 8
        for (int p = 0; p < kPairs; ++p) {
            even[p] = _mm256_fmadd_ps(sum, _mm256_loadu_ps(table.evenHalf(kFirstPair + p) + t), even[p]);
            odd[p] = _mm256_fmadd_ps(difference, _mm256_loadu_ps(table.oddHalf(kFirstPair + p) + t), odd[p]);
        }
        if constexpr (kWithMiddle) {
            middle = _mm256_fmadd_ps(sum, _mm256_loadu_ps(table.evenHalf(kIspRowPairCount) + t), middle);
        }
    }
    float largest = std::fabs(horizontalSum(middle));
#pragma GCC unroll 8
    for (int p = 0; p < kPairs; ++p) {
        largest = std::max(largest, std::fabs(horizontalSum(even[p])) + std::fabs(horizontalSum(odd[p])));
    }
    return largest;
}

}  // namespace

__attribute__((target("avx2,fma"))) float ispKernelAvx2(const float* window, const IspTable& table) {
    constexpr int kFirstGroup = 4;
    constexpr int kSecondGroup = kIspRowPairCount - kFirstGroup;
    return std::max(largestOfPairGroup<0, kFirstGroup, false>(window, table),
                    largestOfPairGroup<kFirstGroup, kSecondGroup, true>(window, table));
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

// With 32 vector registers all 15 accumulators stay in registers, so every folded window
// chunk serves all rows, 16 taps at a time.
__attribute__((target("avx512f"))) float ispKernelAvx512(const float* window, const IspTable& table) {
    constexpr int kLanes16 = 16;
    const __m512i reversed = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512 even[kIspRowPairCount];
    __m512 odd[kIspRowPairCount];
    __m512 middle = _mm512_setzero_ps();
#pragma GCC unroll 7
    for (int p = 0; p < kIspRowPairCount; ++p) even[p] = odd[p] = _mm512_setzero_ps();
    for (int t = 0; t < kIspFoldedTapCount; t += kLanes16) {
        const __m512 early = _mm512_loadu_ps(window + t);
        const __m512 late = _mm512_permutexvar_ps(reversed, _mm512_loadu_ps(window + kIspTapCount - kLanes16 - t));
        const __m512 sum = _mm512_add_ps(early, late);
        const __m512 difference = _mm512_sub_ps(early, late);
#pragma GCC unroll 7
        for (int p = 0; p < kIspRowPairCount; ++p) {
            even[p] = _mm512_fmadd_ps(sum, _mm512_loadu_ps(table.evenHalf(p) + t), even[p]);
            odd[p] = _mm512_fmadd_ps(difference, _mm512_loadu_ps(table.oddHalf(p) + t), odd[p]);
        }
        middle = _mm512_fmadd_ps(sum, _mm512_loadu_ps(table.evenHalf(kIspRowPairCount) + t), middle);
    }
    float largest = std::fabs(horizontalSum512(middle));
#pragma GCC unroll 7
    for (int p = 0; p < kIspRowPairCount; ++p) {
        largest = std::max(largest, std::fabs(horizontalSum512(even[p])) + std::fabs(horizontalSum512(odd[p])));
    }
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
