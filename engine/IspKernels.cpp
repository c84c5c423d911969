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

// Lanes per partial sum in the portable kernel, as in one AVX2 accumulator.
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

// Sums of 8 vectors at once, lane i holding the sum of vectors[i]: pairwise horizontal
// adds, then the two 128-bit halves added.
__attribute__((target("avx2,fma"))) __m256 transposedSums(__m256 (&vectors)[8]) {
    const __m256 low = _mm256_hadd_ps(_mm256_hadd_ps(vectors[0], vectors[1]), _mm256_hadd_ps(vectors[2], vectors[3]));
    const __m256 high = _mm256_hadd_ps(_mm256_hadd_ps(vectors[4], vectors[5]), _mm256_hadd_ps(vectors[6], vectors[7]));
    return _mm256_add_ps(_mm256_permute2f128_ps(low, high, 0x20), _mm256_permute2f128_ps(low, high, 0x31));
}

__attribute__((target("avx2,fma"))) float horizontalMax(__m256 v) {
    __m128 largest = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    largest = _mm_max_ps(largest, _mm_movehl_ps(largest, largest));
    largest = _mm_max_ss(largest, _mm_shuffle_ps(largest, largest, 1));
    return _mm_cvtss_f32(largest);
}

// Pairs are taken in groups small enough to keep every accumulator in a register: each
// folded window chunk then serves all rows of the group. Even sums sit in accumulators
// 0..3 (the middle row after the pairs) and odd sums in 4..7, so after the transposed sum
// each pair's |E| + |O| is one swap of the 128-bit halves away.
template <int kFirstPair, int kPairs, bool kWithMiddle>
__attribute__((target("avx2,fma"))) float largestOfPairGroup(const float* window, const IspTable& table) {
    static_assert(kPairs + kWithMiddle <= 4);
    constexpr int kLanes8 = 8;
    constexpr int kOddFirst = 4;
    const __m256i reversed = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    __m256 dots[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) dots[r] = _mm256_setzero_ps();
    for (int t = 0; t < kIspFoldedTapCount; t += kLanes8) {
        const __m256 early = _mm256_loadu_ps(window + t);
        const __m256 late = _mm256_permutevar8x32_ps(_mm256_loadu_ps(window + kIspTapCount - kLanes8 - t), reversed);
        const __m256 sum = _mm256_add_ps(early, late);
        const __m256 difference = _mm256_sub_ps(early, late);
#pragma GCC unroll 4
        for (int p = 0; p < kPairs; ++p) {
            dots[p] = _mm256_fmadd_ps(sum, _mm256_loadu_ps(table.evenHalf(kFirstPair + p) + t), dots[p]);
            dots[kOddFirst + p] =
                _mm256_fmadd_ps(difference, _mm256_loadu_ps(table.oddHalf(kFirstPair + p) + t), dots[kOddFirst + p]);
        }
        if constexpr (kWithMiddle) {
            dots[kPairs] = _mm256_fmadd_ps(sum, _mm256_loadu_ps(table.evenHalf(kIspRowPairCount) + t), dots[kPairs]);
        }
    }
    const __m256 magnitudes = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), transposedSums(dots));
    return horizontalMax(_mm256_add_ps(magnitudes, _mm256_permute2f128_ps(magnitudes, magnitudes, 0x01)));
}

}  // namespace

__attribute__((target("avx2,fma"))) float ispKernelAvx2(const float* window, const IspTable& table) {
    constexpr int kFirstGroup = 4;
    constexpr int kSecondGroup = kIspRowPairCount - kFirstGroup;
    return std::max(largestOfPairGroup<0, kFirstGroup, false>(window, table),
                    largestOfPairGroup<kFirstGroup, kSecondGroup, true>(window, table));
}

// GCC 12's AVX-512 headers fill unused lanes with deliberately undefined values
// (_mm512_undefined_ps in the shuffles, _mm256_undefined_pd in the reduction), which its own
// -Wuninitialized and, at -O2, -Wmaybe-uninitialized then report from inside the header.
// Only diagnostics are switched off here: the generated code is the same. Clang knows
// neither the false alarm nor the second option's name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// Sums of 16 vectors at once, one sum per lane: halves, then quarters, then pairs, then
// single lanes are folded together, each step serving twice as many vectors per register.
// Lane (block j, position l) of the result holds the sum of vectors[kSumOrigin[j] + kPairOrder[l]]
// with kSumOrigin = {0, 8, 4, 12} and kPairOrder = {0, 2, 1, 3}: vector i and vector i + 8
// land in neighbouring 128-bit blocks at the same position.
__attribute__((target("avx512f"))) __m512 transposedSums(__m512 (&vectors)[16]) {
    __m512 halves[8];
    for (int i = 0; i < 8; ++i) {
        halves[i] = _mm512_add_ps(_mm512_shuffle_f32x4(vectors[i], vectors[i + 8], 0x44),
                                  _mm512_shuffle_f32x4(vectors[i], vectors[i + 8], 0xEE));
    }
    __m512 quarters[4];
    for (int i = 0; i < 4; ++i) {
        quarters[i] = _mm512_add_ps(_mm512_shuffle_f32x4(halves[i], halves[i + 4], 0x88),
                                    _mm512_shuffle_f32x4(halves[i], halves[i + 4], 0xDD));
    }
    __m512 pairs[2];
    for (int i = 0; i < 2; ++i) {
        pairs[i] = _mm512_add_ps(_mm512_shuffle_ps(quarters[i], quarters[i + 2], 0x44),
                                 _mm512_shuffle_ps(quarters[i], quarters[i + 2], 0xEE));
    }
    return _mm512_add_ps(_mm512_shuffle_ps(pairs[0], pairs[1], 0x88), _mm512_shuffle_ps(pairs[0], pairs[1], 0xDD));
}

}  // namespace

// With 32 vector registers all 15 accumulators stay in registers, so every folded window
// chunk serves all rows, 16 taps at a time. Even sums sit in accumulators 0..7 (the middle
// row last) and odd sums in 8..14, so after the transposed sum each pair's |E| + |O| is one
// swap of neighbouring blocks away.
__attribute__((target("avx512f"))) float ispKernelAvx512(const float* window, const IspTable& table) {
    constexpr int kLanes16 = 16;
    constexpr int kOddFirst = 8;
    const __m512i reversed = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512 dots[16];
#pragma GCC unroll 16
    for (int r = 0; r < 16; ++r) dots[r] = _mm512_setzero_ps();
    for (int t = 0; t < kIspFoldedTapCount; t += kLanes16) {
        const __m512 early = _mm512_loadu_ps(window + t);
        const __m512 late = _mm512_permutexvar_ps(reversed, _mm512_loadu_ps(window + kIspTapCount - kLanes16 - t));
        const __m512 sum = _mm512_add_ps(early, late);
        const __m512 difference = _mm512_sub_ps(early, late);
#pragma GCC unroll 7
        for (int p = 0; p < kIspRowPairCount; ++p) {
            dots[p] = _mm512_fmadd_ps(sum, _mm512_loadu_ps(table.evenHalf(p) + t), dots[p]);
            dots[kOddFirst + p] = _mm512_fmadd_ps(difference, _mm512_loadu_ps(table.oddHalf(p) + t), dots[kOddFirst + p]);
        }
        dots[kIspRowPairCount] =
            _mm512_fmadd_ps(sum, _mm512_loadu_ps(table.evenHalf(kIspRowPairCount) + t), dots[kIspRowPairCount]);
    }
    const __m512 magnitudes = _mm512_abs_ps(transposedSums(dots));
    const __m512 pairMagnitudes = _mm512_add_ps(magnitudes, _mm512_shuffle_f32x4(magnitudes, magnitudes, 0xB1));
    return _mm512_reduce_max_ps(pairMagnitudes);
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
