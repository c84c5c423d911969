#include "scope/ScopeCapture.h"

#include <cmath>
#include <limits>

namespace zavo::nimbelscope {

namespace {

// A slot that keeps changing under the reader three times in a row fails the whole read;
// the caller keeps its previous snapshot and asks again on its next tick.
constexpr int kSlotReadAttempts = 3;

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
