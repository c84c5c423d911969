#pragma once
// Gain targets of the synced envelope for a run of samples, for the plain hold-and-return
// shape (no recovery node, no multi-point block), which is what most sessions play. Each
// sample's cut is computed exactly as envelopeCutAt computes it, but without branches, so
// the loop vectorizes; an AVX2 build of the same loop is chosen at run time where the CPU
// has it (without FMA, so both builds round alike). Node shapes go through envelopeCutAt
// sample by sample instead; multi-point blocks take their phases from the phase kernels below.

#include <cmath>
#include <cstdint>

#include "engine/EnvelopeShape.h"

namespace zavo::nimbellab {

struct PlainSyncRun {
    double quarterNotesPerSample = 0.0;
    double startPosition = 0.0;  // quarter notes at block index 0
    double cycleLength = 1.0;    // quarter notes, finite and above 0
    double hold = 0.07;
    double returnPhase = 0.72;
    double attack = 0.0014;
    bool invert = false;
    float depthDb = 24.0f;
    float depthGain = 0.0630957f;
};

// True when the shape can be played through a PlainSyncRun.
inline bool isPlainShape(const EnvelopeShape& shape) { return !shape.multiPoint.enabled && !shape.nodeEnabled; }

PlainSyncRun makePlainSyncRun(const EnvelopeShape& shape, double quarterNotesPerSample, double startPosition,
                              double cycleLength, float depthDb, float depthGain);

// Targets for block indices firstIndex .. firstIndex + count - 1.
using SyncTargetKernel = void (*)(const PlainSyncRun& run, int32_t firstIndex, int32_t count, float* targets);

void syncTargetsPortable(const PlainSyncRun& run, int32_t firstIndex, int32_t count, float* targets);
#if defined(__x86_64__) || defined(__i386__)
void syncTargetsAvx2(const PlainSyncRun& run, int32_t firstIndex, int32_t count, float* targets);  // only where the CPU has AVX2
#endif
SyncTargetKernel selectSyncTargetKernel();

// Where a run of samples sits in the synced cycle.
struct SyncTiming {
    double quarterNotesPerSample = 0.0;
    double startPosition = 0.0;  // quarter notes at block index 0
    double cycleLength = 1.0;    // quarter notes, finite and above 0
};

// The cycle phase of one block index: the fractional part of position / cycle length,
// NaN where the position is not finite (infinity minus its own floor).
inline double syncPhase(double quarterNotesPerSample, double startPosition, double cycleLength, int32_t index) {
    const double x = index * quarterNotesPerSample + startPosition;
    const double q = x / cycleLength;
    return q - std::floor(q);
}

// Phases of block indices firstIndex .. firstIndex + count - 1, exactly as syncPhase gives them.
using SyncPhaseKernel = void (*)(const SyncTiming& timing, int32_t firstIndex, int32_t count, double* phases);

void syncPhasesPortable(const SyncTiming& timing, int32_t firstIndex, int32_t count, double* phases);
#if defined(__x86_64__) || defined(__i386__)
void syncPhasesAvx2(const SyncTiming& timing, int32_t firstIndex, int32_t count, double* phases);  // only where the CPU has AVX2
#endif
SyncPhaseKernel selectSyncPhaseKernel();

}  // namespace zavo::nimbellab
