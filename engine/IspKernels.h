#pragma once
// Inter-sample peak estimation: a 16-times oversampling interpolator over the 256 most
// recent key samples. Row k (0..16) estimates the signal 128 - k/16 samples before the
// newest one, so the estimate looks only into the past and lags by 127 to 128 samples.
// Rows 0 and 16 are unit impulses (the samples at taps 127 and 128); only the 15
// fractional rows need dot products, which is where the detector spends its time.

#include <array>

namespace zavo::nimbellab {

inline constexpr int kIspTapCount = 256;
inline constexpr int kIspPhaseCount = 17;
inline constexpr int kIspFractionalRowCount = kIspPhaseCount - 2;  // rows 1..15
inline constexpr int kIspOldTap = 127;   // row 0: the sample 128 before the newest
inline constexpr int kIspNewTap = 128;   // row 16: the sample 127 before the newest

// Windowed-sinc rows 1..15, each normalized to unit gain at DC; row r of the table is
// phase k = r + 1. Rows are contiguous so the kernels stream through them.
struct IspTable {
    std::array<float, kIspFractionalRowCount * kIspTapCount> taps;
    const float* row(int fractionalRow) const { return taps.data() + fractionalRow * kIspTapCount; }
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
