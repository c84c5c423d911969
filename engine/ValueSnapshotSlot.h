#pragma once
// A record of the 58 parameter values shared between the host's thread and the audio
// thread, guarded by its own sequence counter (odd while the single writer is inside).
// Neither side ever blocks: a reader that keeps meeting a write gives up after 3 attempts
// and tries again later. Every access is a sequentially consistent atomic operation.

#include <array>
#include <atomic>
#include <cstdint>

#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"

namespace zavo::nimbellab {

struct ValueSnapshot {
    ParameterValues values{};
    uint64_t generation = 0;
    uint64_t appliedGeneration = 0;
};

struct ValueSnapshotSlot {
    std::atomic<uint64_t> sequence{0};
    std::atomic<uint64_t> generation{0};
    std::atomic<uint64_t> appliedGeneration{0};
    std::array<std::atomic<float>, kParameterCount> values;

    ValueSnapshotSlot() {
        const ParameterValues defaults = defaultParameterValues();
        for (int i = 0; i < kParameterCount; ++i) values[i].store(defaults[i]);
    }
    ValueSnapshotSlot(const ValueSnapshotSlot&) = delete;
    ValueSnapshotSlot& operator=(const ValueSnapshotSlot&) = delete;
};

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<float>::is_always_lock_free,
              "the audio thread must never wait on a slot");

inline constexpr int kSnapshotReadAttempts = 3;

// Writer protocol; each slot has exactly one writer.
inline void writeSnapshot(ValueSnapshotSlot& slot, const ParameterValues& values, uint64_t generation,
                          uint64_t appliedGeneration) noexcept {
    const uint64_t sequence = slot.sequence.load();
    slot.sequence.store(sequence + 1);
    for (int i = 0; i < kParameterCount; ++i) slot.values[i].store(values[i]);
    slot.generation.store(generation);
    slot.appliedGeneration.store(appliedGeneration);
    slot.sequence.store(sequence + 2);
}

// A consistent copy, or false after 3 attempts that met a write in progress (no waiting).
inline bool readSnapshot(const ValueSnapshotSlot& slot, ValueSnapshot& out) noexcept {
    for (int attempt = 0; attempt < kSnapshotReadAttempts; ++attempt) {
        const uint64_t before = slot.sequence.load();
        if (before % 2 != 0) continue;
        ValueSnapshot copy;
        for (int i = 0; i < kParameterCount; ++i) copy.values[i] = slot.values[i].load();
        copy.generation = slot.generation.load();
        copy.appliedGeneration = slot.appliedGeneration.load();
        if (slot.sequence.load() == before) {
            out = copy;
            return true;
        }
    }
    return false;
}

}  // namespace zavo::nimbellab
