#include "scope/ScopeCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zavo::nimbelscope {

namespace {

// A slot that keeps changing under the reader three times in a row fails the whole read;
// the caller keeps its previous snapshot and asks again on its next tick.
constexpr int kSlotReadAttempts = 3;

ScopeValues valuesAt(const ScopeRunSamples& samples, std::int32_t i) {
    return scopeValuesOfSample(samples.keyLeft[i], samples.keyRight[i], samples.keyLevel[i], samples.inputFirst[i],
                               samples.inputLast[i], samples.outputFirst[i], samples.outputLast[i], samples.gain[i]);
}

// Folds one sample's values into running extremes, like ScopeRing::accumulate.
void foldValues(ScopeValues& extremes, const ScopeValues& values) {
    for (std::size_t v = 0; v < kScopeValueCount; ++v) {
        extremes[v] = kScopeValueIsMinimum[v] ? std::min(extremes[v], values[v]) : std::max(extremes[v], values[v]);
    }
}

// Floats and their bit patterns handled lane by lane in one SSE (4 lanes) or AVX (8 lanes)
// register: GCC vector types, because the compiler does not turn a scalar min and max search
// into vector instructions by itself.
using FloatQuad = float __attribute__((vector_size(16)));
using BitsQuad = std::int32_t __attribute__((vector_size(16)));
using FloatOctet = float __attribute__((vector_size(32)));
using BitsOctet = std::int32_t __attribute__((vector_size(32)));

// Lanes of source[0 ..], non-finite ones (all exponent bits set) as +0 like finiteOrZero.
template <typename FloatLanes, typename BitsLanes>
[[gnu::always_inline]] inline void loadFinite(const float* source, FloatLanes& lanes) {
    BitsLanes bits;
    std::memcpy(&bits, source, sizeof bits);
    constexpr std::int32_t kExponentBits = 0x7F800000;
    bits &= (bits & kExponentBits) != kExponentBits;  // all ones where finite
    std::memcpy(&lanes, &bits, sizeof lanes);
}

// Folds one group of a channel pair into running minima and maxima (the first group starts them).
template <typename FloatLanes, typename BitsLanes>
[[gnu::always_inline]] inline void pairExtremes(const float* left, const float* right, std::int32_t group,
                                                FloatLanes& minimum, FloatLanes& maximum) {
    FloatLanes first, last;
    loadFinite<FloatLanes, BitsLanes>(left, first);
    loadFinite<FloatLanes, BitsLanes>(right, last);
    const FloatLanes smaller = last < first ? last : first;
    const FloatLanes larger = first < last ? last : first;
    minimum = group == 0 ? smaller : smaller < minimum ? smaller : minimum;
    maximum = group == 0 ? larger : maximum < larger ? larger : maximum;
}

// Smallest and largest values of samples begin .. begin + groupCount * lanes - 1, each lane
// searching every lanes-th sample. Written like std::min and std::max; only the values are
// exact, a zero may carry either sign.
template <typename FloatLanes, typename BitsLanes>
[[gnu::always_inline]] inline ScopeValues groupExtremes(const ScopeRunSamples& samples, std::int32_t begin,
                                                        std::int32_t groupCount) {
    constexpr std::int32_t kLaneCount = sizeof(FloatLanes) / sizeof(float);
    FloatLanes keyMin, keyMax, level, inputMin, inputMax, outputMin, outputMax, gainMin, gainMax;
    FloatLanes first;
    for (std::int32_t group = 0; group < groupCount; ++group) {
        const std::int32_t i = begin + group * kLaneCount;
        pairExtremes<FloatLanes, BitsLanes>(samples.keyLeft + i, samples.keyRight + i, group, keyMin, keyMax);
        pairExtremes<FloatLanes, BitsLanes>(samples.inputFirst + i, samples.inputLast + i, group, inputMin, inputMax);
        pairExtremes<FloatLanes, BitsLanes>(samples.outputFirst + i, samples.outputLast + i, group, outputMin,
                                            outputMax);
        loadFinite<FloatLanes, BitsLanes>(samples.keyLevel + i, first);
        level = group == 0 ? first : level < first ? first : level;
        loadFinite<FloatLanes, BitsLanes>(samples.gain + i, first);
        gainMin = group == 0 ? first : first < gainMin ? first : gainMin;
        gainMax = group == 0 ? first : gainMax < first ? first : gainMax;
    }
    ScopeValues extremes = valuesAt(samples, begin);
    for (std::int32_t lane = 0; lane < kLaneCount; ++lane) {
        // Clamping keeps the order, so the gain and level ranges apply to the extremes as well.
        foldValues(extremes, {keyMin[lane], keyMax[lane], std::max(level[lane], 0.0f), inputMin[lane],
                              inputMax[lane], outputMin[lane], outputMax[lane],
                              std::clamp(gainMin[lane], 0.0f, 1.0f), std::clamp(gainMax[lane], 0.0f, 1.0f)});
    }
    return extremes;
}

// The values of samples begin .. begin + count - 1 (count >= 1) as pushing them one by one
// into an empty bin leaves them. Pushing one by one keeps the first of equal values; equal
// finite floats are identical except +0 and -0, so only a zero result needs the first zero
// for its sign.
template <typename FloatLanes, typename BitsLanes>
[[gnu::always_inline]] inline ScopeValues pieceExtremes(const ScopeRunSamples& samples, std::int32_t begin,
                                                        std::int32_t count) {
    constexpr std::int32_t kLaneCount = sizeof(FloatLanes) / sizeof(float);
    const std::int32_t groupCount = count / kLaneCount;
    ScopeValues extremes = groupCount > 0 ? groupExtremes<FloatLanes, BitsLanes>(samples, begin, groupCount)
                                          : valuesAt(samples, begin);
    for (std::int32_t i = begin + groupCount * kLaneCount; i < begin + count; ++i) {
        foldValues(extremes, valuesAt(samples, i));
    }
    for (std::size_t v = 0; v < kScopeValueCount; ++v) {
        if (extremes[v] != 0.0f) continue;
        for (std::int32_t i = begin; i < begin + count; ++i) {
            const float value = valuesAt(samples, i)[v];
            if (value == 0.0f) {
                extremes[v] = value;
                break;
            }
        }
    }
    return extremes;
}

ScopeValues pieceExtremesPortable(const ScopeRunSamples& samples, std::int32_t begin, std::int32_t count) {
    return pieceExtremes<FloatQuad, BitsQuad>(samples, begin, count);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) ScopeValues pieceExtremesAvx2(const ScopeRunSamples& samples, std::int32_t begin,
                                                              std::int32_t count) {
    return pieceExtremes<FloatOctet, BitsOctet>(samples, begin, count);
}
#endif

}  // namespace

ScopeValues valuesOf(const ScopeRecord& record) {
    return {record.keyMin,    record.keyMax,    record.keyLevel, record.inputMin, record.inputMax,
            record.outputMin, record.outputMax, record.gainMin,  record.gainMax};
}

void setValues(ScopeRecord& record, const ScopeValues& values) {
    record.keyMin = values[0];
    record.keyMax = values[1];
    record.keyLevel = values[2];
    record.inputMin = values[3];
    record.inputMax = values[4];
    record.outputMin = values[5];
    record.outputMax = values[6];
    record.gainMin = values[7];
    record.gainMax = values[8];
}

// The fastest piece search this CPU can run, chosen at run time so the plug-in loads on any x86-64.
ScopeRing::PieceExtremesKernel ScopeRing::selectPieceExtremesKernel() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return pieceExtremesAvx2;
#endif
    return pieceExtremesPortable;
}

void ScopeRing::usePortablePieceSearch() noexcept { pieceExtremesKernel_ = pieceExtremesPortable; }

std::int32_t scopeBinSizeFor(double sampleRate) {
    if (!std::isfinite(sampleRate)) return kDefaultScopeBinSize;
    const double samplesPerMillisecond = std::floor(sampleRate * 0.001 + 0.5);
    if (samplesPerMillisecond < 1.0) return 1;
    constexpr double kLargest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::fmin(samplesPerMillisecond, kLargest));
}

void ScopeRing::resetScope(double sampleRate) noexcept {
    binSize_ = scopeBinSizeFor(sampleRate);
    clearScope();
}

// Slot contents stay as they are: readers only ask for records up to publishedCount, and
// each slot is identified by its recordIndex, so stale slots are never taken for new ones.
void ScopeRing::clearScope() noexcept {
    publishedCount_.store(0);
    writeIndex_ = 0;
    totalSamples_ = 0;
    accumulators_ = {};
    binFill_ = 0;
}

// Sequence odd while the slot is written, even again once it is complete; the newest
// record number is published only after that, so readers never ask for a half-written bin.
void ScopeRing::closeBin() noexcept {
    ++writeIndex_;
    Slot& slot = slots_[(writeIndex_ - 1) % kScopeCapacity];
    const std::uint64_t sequence = slot.sequence.load(std::memory_order_relaxed);  // own writes
    slot.sequence.store(sequence + 1);
    for (std::size_t i = 0; i < kScopeValueCount; ++i) slot.values[i].store(accumulators_[i]);
    slot.recordIndex.store(writeIndex_);
    slot.sampleCount.store(totalSamples_);
    slot.sequence.store(sequence + 2);
    publishedCount_.store(writeIndex_);
    binFill_ = 0;
}

// The run is cut at bin boundaries; each piece's extremes enter the open bin the way a
// single sample's values do.
void ScopeRing::pushScopeRun(const ScopeRunSamples& samples, std::int32_t count) noexcept {
    for (std::int32_t begin = 0; begin < count;) {
        const std::int32_t room = binSize_ - static_cast<std::int32_t>(binFill_);
        const std::int32_t piece = std::min(count - begin, room);
        accumulate(pieceExtremesKernel_(samples, begin, piece));
        totalSamples_ += static_cast<std::uint64_t>(piece);
        binFill_ += static_cast<std::uint32_t>(piece);
        if (binFill_ >= static_cast<std::uint32_t>(binSize_)) closeBin();
        begin += piece;
    }
}

bool ScopeRing::readSlot(std::uint64_t wantedIndex, ScopeRecord& record) const noexcept {
    const Slot& slot = slots_[(wantedIndex - 1) % kScopeCapacity];
    for (int attempt = 0; attempt < kSlotReadAttempts; ++attempt) {
        const std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0) continue;
        ScopeValues values{};
        for (std::size_t i = 0; i < kScopeValueCount; ++i) {
            values[i] = slot.values[i].load(std::memory_order_acquire);
        }
        const std::uint64_t recordIndex = slot.recordIndex.load(std::memory_order_acquire);
        const std::uint64_t sampleCount = slot.sampleCount.load(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_acquire) != before) continue;
        // A consistent slot holding another record means the writer lapped the reader.
        if (recordIndex != wantedIndex) return false;
        setValues(record, values);
        record.recordIndex = recordIndex;
        record.sampleCount = sampleCount;
        return true;
    }
    return false;
}

bool ScopeRing::readScopeSnapshot(ScopeSnapshot& destination) const noexcept {
    ScopeSnapshot local{};
    const std::uint64_t published = publishedCount_.load(std::memory_order_acquire);
    const std::uint32_t count =
        static_cast<std::uint32_t>(published < kScopeCapacity ? published : kScopeCapacity);
    local.recordCount = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        ScopeRecord& record = local.records[i];
        if (!readSlot(published - count + 1 + i, record)) return false;
        // A clear (setProcessing) during the copy restarts the numbering, and the slots can
        // then mix two histories; their sample counts stop rising where they meet.
        if (i > 0 && record.sampleCount <= local.records[i - 1].sampleCount) return false;
    }
    if (publishedCount_.load(std::memory_order_acquire) < published) return false;
    destination = local;
    return true;
}

}  // namespace zavo::nimbelscope
