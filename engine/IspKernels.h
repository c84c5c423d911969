#pragma once
// Inter-sample peak estimation: a 16-times oversampling interpolator over the 256 most
// recent key samples. Row k (0..16) estimates the signal 128 - k/16 samples before the
// newest one, so the estimate looks only into the past and lags by 127 to 128 samples.
// Rows 0 and 16 are unit impulses (the samples at taps 127 and 128); only the 15
// fractional rows need dot products, which is where the detector spends its time.
//
// Row 16 - k is row k reversed, so the kernels fold the window about its centre: with
// sum[t] = w[t] + w[255 - t] and difference[t] = w[t] - w[255 - t] for t < 128, and a row
// split into its even half (r[t] + r[255 - t]) / 2 and odd half (r[t] - r[255 - t]) / 2,
// row k gives E + O and row 16 - k gives E - O, where E = even·sum and O = odd·difference.
// The larger magnitude of the two is |E| + |O|. Folding halves the multiply-adds and the
// coefficient loads.

#include <array>

namespace zavo::nimbellab {

inline constexpr int kIspTapCount = 256;
inline constexpr int kIspPhaseCount = 17;
inline constexpr int kIspFractionalRowCount = kIspPhaseCount - 2;  // rows 1..15
inline constexpr int kIspOldTap = 127;   // row 0: the sample 128 before the newest
inline constexpr int kIspNewTap = 128;   // row 16: the sample 127 before the newest

inline constexpr int kIspFoldedTapCount = kIspTapCount / 2;
inline constexpr int kIspRowPairCount = 7;     // rows k and 16 - k for k = 1..7
inline constexpr int kIspMiddlePhase = 8;      // its own mirror image: only an even half

// Halves of the windowed-sinc rows, each row normalized to unit gain at DC. Rows follow
// each other so the kernels stream through them: first the even halves of pairs 0..6,
// then the even half of the middle row, then the odd halves of pairs 0..6.
struct IspTable {
    static constexpr int kFoldedRowCount = 2 * kIspRowPairCount + 1;
    std::array<float, kFoldedRowCount * kIspFoldedTapCount> taps;

    // Pair p holds phases p + 1 and 15 - p; pair kIspRowPairCount is the middle row.
    static constexpr int evenOffset(int pair) { return pair * kIspFoldedTapCount; }
    static constexpr int oddOffset(int pair) { return (kIspRowPairCount + 1 + pair) * kIspFoldedTapCount; }
    const float* evenHalf(int pair) const { return taps.data() + evenOffset(pair); }
    const float* oddHalf(int pair) const { return taps.data() + oddOffset(pair); }
};

IspTable buildIspTable();

// Largest magnitude of the 15 fractional-row dot products with a window of 256 samples,
// oldest first.
using IspKernel = float (*)(const float* window, const IspTable& table);

float ispKernelPortable(const float* window, const IspTable& table);
#if defined(__x86_64__) || defined(__i386__)
float ispKernelAvx2(const float* window, const IspTable& table);    // only where the CPU supports AVX2 and FMA
float ispKernelAvx512(const float* window, const IspTable& table);  // only where the CPU supports AVX-512F
#endif

// The fastest kernel this CPU can run, chosen at run time so the plug-in loads on any x86-64.
IspKernel selectIspKernel();

}  // namespace zavo::nimbellab
