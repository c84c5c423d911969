#include "engine/SyncEnvelopeRun.h"

#include <algorithm>
#include <cmath>

#include "engine/FollowGate.h"

namespace zavo::nimbellab {
namespace {

// One sample: position, cycle phase, the cut of envelopeCutAt (every arithmetic step the
// same, the branches turned into selects) and its gain target.
template <bool kInvert>
inline __attribute__((always_inline)) float syncTarget(const PlainSyncRun& run, int32_t index) {
    const double x = index * run.quarterNotesPerSample + run.startPosition;
    const double phase = syncPhase(run.quarterNotesPerSample, run.startPosition, run.cycleLength, index);
    const double rise = smoothstep(detail::clamp01(phase / run.attack));
    const double fall = smoothstep(detail::clamp01((phase - run.hold) / (run.returnPhase - run.hold)));
    const double attackCut = kInvert ? 1.0 - rise : rise;
    const double returnCut = kInvert ? fall : 1.0 - fall;
    const double cut = phase < run.attack ? attackCut : returnCut;
    // A position that is not finite gives no duck.
    const float amount = x - x == 0.0 ? static_cast<float>(detail::clamp01(cut)) : 0.0f;
    return detail::duckTarget(amount, run.depthDb, run.depthGain);
}

inline __attribute__((always_inline)) void syncTargetsBody(const PlainSyncRun& run, int32_t firstIndex, int32_t count,
                                                           float* targets) {
    const PlainSyncRun local = run;  // a copy the stores below cannot alias
    if (local.invert) {
        for (int32_t i = 0; i < count; ++i) targets[i] = syncTarget<true>(local, firstIndex + i);
    } else {
        for (int32_t i = 0; i < count; ++i) targets[i] = syncTarget<false>(local, firstIndex + i);
    }
}

inline __attribute__((always_inline)) void syncPhasesBody(const SyncTiming& timing, int32_t firstIndex, int32_t count,
                                                          double* phases) {
    const SyncTiming local = timing;  // a copy the stores below cannot alias
    for (int32_t i = 0; i < count; ++i) {
        phases[i] = syncPhase(local.quarterNotesPerSample, local.startPosition, local.cycleLength, firstIndex + i);
    }
}

}  // namespace

PlainSyncRun makePlainSyncRun(const EnvelopeShape& shape, double quarterNotesPerSample, double startPosition,
                              double cycleLength, float depthDb, float depthGain) {
    PlainSyncRun run;
    run.quarterNotesPerSample = quarterNotesPerSample;
    run.startPosition = startPosition;
    run.cycleLength = cycleLength;
    run.hold = shape.hold;
    run.returnPhase = shape.returnPhase;
    run.invert = shape.invert;
    run.attack = shape.invert ? std::clamp(shape.hold, detail::kAttackLength, detail::kInvertedAttackMax) : detail::kAttackLength;
    run.depthDb = depthDb;
    run.depthGain = depthGain;
    return run;
}

void syncTargetsPortable(const PlainSyncRun& run, int32_t firstIndex, int32_t count, float* targets) {
    syncTargetsBody(run, firstIndex, count, targets);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void syncTargetsAvx2(const PlainSyncRun& run, int32_t firstIndex, int32_t count,
                                                         float* targets) {
    syncTargetsBody(run, firstIndex, count, targets);
}
#endif

SyncTargetKernel selectSyncTargetKernel() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return syncTargetsAvx2;
#endif
    return syncTargetsPortable;
}

void syncPhasesPortable(const SyncTiming& timing, int32_t firstIndex, int32_t count, double* phases) {
    syncPhasesBody(timing, firstIndex, count, phases);
}

#if defined(__x86_64__) || defined(__i386__)
// Without FMA, so position = index * step + start rounds as in the portable build.
__attribute__((target("avx2"))) void syncPhasesAvx2(const SyncTiming& timing, int32_t firstIndex, int32_t count,
                                                      double* phases) {
    syncPhasesBody(timing, firstIndex, count, phases);
}
#endif

SyncPhaseKernel selectSyncPhaseKernel() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return syncPhasesAvx2;
#endif
    return syncPhasesPortable;
}

}  // namespace zavo::nimbellab
