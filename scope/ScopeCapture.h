#pragma once
// Scope capture: the processed history the editor draws (key, program in/out and applied
// gain), kept by the processor as a lock-free ring of 512 one-millisecond min/max bins.
//
// How the Processor uses it (it owns one `ScopeRing scopeRing;` member):
//   - process loop, once per run of samples after the gain has been applied:
//       scopeRing.pushScopeRun({keyLeft, keyRight, detectorLevel,
//                               inputFirst, inputLast, outputFirst, outputLast, gain}, count);
//     (outputs = inputs x gain, also when the output bus is not written; key channels are
//     the zero-filled scratch buffers when the key bus is inactive). Lock-free, no allocation.
//     pushScopeSample takes one sample at a time and records exactly the same history.
//   - setActive(true), after the engine has been prepared:  scopeRing.resetScope(sampleRate);
//   - setProcessing(on/off), whenever the state actually changes: scopeRing.clearScope();
//   - any other thread (notify, ILabScope): scopeRing.readScopeSnapshot(snapshot), or
//     readScopeHistory(scopeRing, destination) for the ILabScope method (scope/ILabScope.h).
// resetScope and clearScope must not run concurrently with process (the host guarantees it
// for setActive and setProcessing); readScopeSnapshot may run concurrently with anything.
//
// The Controller and the editor only see `ScopeSnapshot` (delivered by scope/ScopeMessages.h).

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace zavo::nimbelscope {

inline constexpr std::uint32_t kScopeCapacity = 512;
inline constexpr std::int32_t kDefaultScopeBinSize = 48;
inline constexpr std::uint32_t kScopeSnapshotVersion = 1;

// One closed bin. Min fields hold the smallest, max fields the largest value over the bin.
struct ScopeRecord {
    float keyMin = 0.0f;     // of min(key left, key right)
    float keyMax = 0.0f;     // of max(key left, key right)
    float keyLevel = 0.0f;   // largest key-detector level, linear, >= 0
    float inputMin = 0.0f;   // of min(first input channel, last input channel)
    float inputMax = 0.0f;
    float outputMin = 0.0f;  // of min(first output channel, last output channel)
    float outputMax = 0.0f;
    float gainMin = 0.0f;    // applied linear gain, 0..1
    float gainMax = 0.0f;
    std::uint64_t recordIndex = 0;  // 1-based bin number since the last reset or clear
    std::uint64_t sampleCount = 0;  // samples captured since the last reset or clear
};

// The nine data floats of a record, in record order; the ring and the wire format both
// handle them as this array.
inline constexpr std::size_t kScopeValueCount = 9;
using ScopeValues = std::array<float, kScopeValueCount>;

ScopeValues valuesOf(const ScopeRecord& record);
void setValues(ScopeRecord& record, const ScopeValues& values);

// Up to 512 records, oldest first; records from recordCount on are zero.
struct ScopeSnapshot {
    std::array<ScopeRecord, kScopeCapacity> records{};
    std::uint32_t recordCount = 0;
    std::uint32_t version = kScopeSnapshotVersion;
};

// Samples per bin for a sample rate: one millisecond rounded half up, at least 1.
std::int32_t scopeBinSizeFor(double sampleRate);

// Consecutive samples for pushScopeRun: one array per argument of pushScopeSample.
struct ScopeRunSamples {
    const float* keyLeft = nullptr;
    const float* keyRight = nullptr;
    const float* keyLevel = nullptr;
    const float* inputFirst = nullptr;
    const float* inputLast = nullptr;
    const float* outputFirst = nullptr;
    const float* outputLast = nullptr;
    const float* gain = nullptr;
};

// The nine values one sample contributes to its bin. Non-finite inputs count as 0; the gain
// is held to 0..1 and the detector level to >= 0, the ranges every reader of a record relies on.
inline ScopeValues scopeValuesOfSample(float keyLeft, float keyRight, float keyLevel, float inputFirst,
                                       float inputLast, float outputFirst, float outputLast,
                                       float gain) noexcept {
    const auto finiteOrZero = [](float value) { return std::isfinite(value) ? value : 0.0f; };
    keyLeft = finiteOrZero(keyLeft);
    keyRight = finiteOrZero(keyRight);
    inputFirst = finiteOrZero(inputFirst);
    inputLast = finiteOrZero(inputLast);
    outputFirst = finiteOrZero(outputFirst);
    outputLast = finiteOrZero(outputLast);
    const float level = std::max(finiteOrZero(keyLevel), 0.0f);
    const float clampedGain = std::clamp(finiteOrZero(gain), 0.0f, 1.0f);
    return {std::min(keyLeft, keyRight),       std::max(keyLeft, keyRight),
            level,
            std::min(inputFirst, inputLast),   std::max(inputFirst, inputLast),
            std::min(outputFirst, outputLast), std::max(outputFirst, outputLast),
            clampedGain,                       clampedGain};
}

// Single writer (the audio thread), any number of readers on other threads. Each slot is
// guarded by its own sequence counter (odd while being written) and identified by its
// recordIndex, so a reader detects both a write in progress and a slot the writer lapped.
class ScopeRing {
public:
    ScopeRing() = default;
    ScopeRing(const ScopeRing&) = delete;
    ScopeRing& operator=(const ScopeRing&) = delete;

    // Audio thread, once per sample; the values are sanitized as scopeValuesOfSample says.
    void pushScopeSample(float keyLeft, float keyRight, float keyLevel, float inputFirst,
                         float inputLast, float outputFirst, float outputLast, float gain) noexcept;
    // Audio thread: `count` consecutive samples, recorded exactly as pushScopeSample would
    // record them one by one, but with the extremes of each bin found in a vectorized pass.
    void pushScopeRun(const ScopeRunSamples& samples, std::int32_t count) noexcept;

    // New sample rate: sets the bin size and empties the history.
    void resetScope(double sampleRate) noexcept;
    // Empties the history and the open bin; keeps the bin size.
    void clearScope() noexcept;

    // Copies the published history, oldest first. Returns false and leaves the destination
    // untouched when the writer kept colliding with the read or overtook it.
    bool readScopeSnapshot(ScopeSnapshot& destination) const noexcept;

    std::int32_t binSize() const noexcept { return binSize_; }

    // Forces the portable search of pushScopeRun (lets tests compare it with the vectorized one).
    void usePortablePieceSearch() noexcept;

private:
    struct Slot {
        std::atomic<std::uint64_t> sequence{0};
        std::atomic<std::uint64_t> recordIndex{0};
        std::atomic<std::uint64_t> sampleCount{0};
        std::array<std::atomic<float>, kScopeValueCount> values{};
    };
    static_assert(std::atomic<float>::is_always_lock_free &&
                  std::atomic<std::uint64_t>::is_always_lock_free);

    // The values a piece of a run (within one bin) adds, as pushScopeSample would add them.
    using PieceExtremesKernel = ScopeValues (*)(const ScopeRunSamples& samples, std::int32_t begin,
                                                std::int32_t count);
    static PieceExtremesKernel selectPieceExtremesKernel() noexcept;

    void accumulate(const ScopeValues& sample) noexcept;
    void closeBin() noexcept;
    bool readSlot(std::uint64_t wantedIndex, ScopeRecord& record) const noexcept;

    std::array<Slot, kScopeCapacity> slots_{};
    std::atomic<std::uint64_t> publishedCount_{0};  // recordIndex of the newest complete bin

    // Writer-only state.
    std::uint64_t writeIndex_ = 0;  // bins closed so far
    std::uint64_t totalSamples_ = 0;
    ScopeValues accumulators_{};
    std::uint32_t binFill_ = 0;
    std::int32_t binSize_ = kDefaultScopeBinSize;
    PieceExtremesKernel pieceExtremesKernel_ = selectPieceExtremesKernel();
};

// Which of the nine values keep the smallest sample of a bin (the others keep the largest).
inline constexpr std::array<bool, kScopeValueCount> kScopeValueIsMinimum = {
    true, false, false, true, false, true, false, true, false};

inline void ScopeRing::pushScopeSample(float keyLeft, float keyRight, float keyLevel,
                                       float inputFirst, float inputLast, float outputFirst,
                                       float outputLast, float gain) noexcept {
    accumulate(scopeValuesOfSample(keyLeft, keyRight, keyLevel, inputFirst, inputLast, outputFirst,
                                   outputLast, gain));
    ++totalSamples_;
    ++binFill_;
    if (binFill_ >= static_cast<std::uint32_t>(binSize_)) closeBin();
}

inline void ScopeRing::accumulate(const ScopeValues& sample) noexcept {
    if (binFill_ == 0) {
        accumulators_ = sample;
        return;
    }
    // Every value is finite here, so plain comparisons suffice (and stay branch-free).
    for (std::size_t i = 0; i < kScopeValueCount; ++i) {
        accumulators_[i] = kScopeValueIsMinimum[i] ? std::min(accumulators_[i], sample[i])
                                                   : std::max(accumulators_[i], sample[i]);
    }
}

}  // namespace zavo::nimbelscope
