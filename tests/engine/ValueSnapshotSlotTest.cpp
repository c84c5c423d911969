// The sequence-counter slot through which the host's thread and the audio thread exchange
// parameter values without ever waiting on each other.

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>

#include "engine/ValueSnapshotSlot.h"

namespace {

using namespace zavo::nimbellab;

ParameterValues filledWith(float value) {
    ParameterValues values;
    values.fill(value);
    return values;
}

TEST(ValueSnapshotSlot, StartsWithTheDefaultsAndReadsBackWhatWasWritten) {
    ValueSnapshotSlot slot;
    ValueSnapshot snapshot;
    ASSERT_TRUE(readSnapshot(slot, snapshot));
    EXPECT_EQ(snapshot.values, defaultParameterValues());
    EXPECT_EQ(snapshot.generation, 0u);
    EXPECT_EQ(snapshot.appliedGeneration, 0u);

    writeSnapshot(slot, filledWith(0.25f), 7, 3);
    ASSERT_TRUE(readSnapshot(slot, snapshot));
    EXPECT_EQ(snapshot.values, filledWith(0.25f));
    EXPECT_EQ(snapshot.generation, 7u);
    EXPECT_EQ(snapshot.appliedGeneration, 3u);
    EXPECT_EQ(slot.sequence.load(), 2u);
}

TEST(ValueSnapshotSlot, AReadMeetingAWriteInProgressGivesUpAndLeavesItsOutputAlone) {
    ValueSnapshotSlot slot;
    slot.sequence.store(1);  // a writer is inside
    ValueSnapshot snapshot;
    snapshot.generation = 99;
    EXPECT_FALSE(readSnapshot(slot, snapshot));
    EXPECT_EQ(snapshot.generation, 99u);
}

// One writer, one reader, no locks: every copy the reader accepts belongs to one write.
TEST(ValueSnapshotSlot, ConcurrentReadsNeverSeeATornRecord) {
    ValueSnapshotSlot slot;
    std::atomic<bool> done{false};
    // A failed check below returns from the test: the writer is then stopped and joined on
    // the way out.
    std::jthread writer([&](std::stop_token stop) {
        for (uint64_t generation = 1; generation <= 20000 && !stop.stop_requested(); ++generation) {
            writeSnapshot(slot, filledWith(static_cast<float>(generation)), generation, generation + 1);
        }
        done = true;
    });
    long accepted = 0;
    // At least one read, also when the writer is done before the reader starts.
    bool writerDone = false;
    do {
        writerDone = done;
        ValueSnapshot snapshot;
        if (!readSnapshot(slot, snapshot)) continue;
        ++accepted;
        const auto generation = static_cast<float>(snapshot.generation);
        if (snapshot.generation == 0) continue;  // the defaults, before the first write
        for (float value : snapshot.values) ASSERT_EQ(value, generation);
        ASSERT_EQ(snapshot.appliedGeneration, snapshot.generation + 1);
    } while (!writerDone);
    writer.join();
    EXPECT_GT(accepted, 0);
}

}  // namespace
