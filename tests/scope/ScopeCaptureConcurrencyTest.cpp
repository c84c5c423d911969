// One audio thread writes the ring while reader threads copy it. Every sample carries its
// own number, so each record of a snapshot can be checked against the bin it claims to be:
// a torn slot, a record from another lap or records out of order all show up as a mismatch.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scope/ScopeCapture.h"
#include "scope/ScopeMessages.h"

namespace {

using zavo::nimbelscope::ScopeRecord;
using zavo::nimbelscope::ScopeRing;
using zavo::nimbelscope::ScopeSnapshot;

constexpr std::uint64_t kBinSize = 8;  // 8 kHz: many bins close per unit of work
// The audio thread's work: blocks of 256 samples, 2^21 in all (512 laps of the ring). Every
// 64 blocks it waits for each reader to copy a history, as a host's audio thread is idle
// between callbacks: the test's length is set by this work, not by how the machine happens
// to schedule the threads.
constexpr std::uint64_t kBlockSize = 256;
constexpr int kBlocks = 8192;
constexpr int kBlocksBetweenTurns = 64;
constexpr int kTurns = kBlocks / kBlocksBetweenTurns;
// Sample numbers stay exact in a float below 2^24.
static_assert(kBlocks * kBlockSize < (std::uint64_t{1} << 24));

// The gain depends on the bin only, so its min and max must agree within a record.
float gainOfBin(std::uint64_t recordIndex) { return static_cast<float>(recordIndex % 97) / 96.0f; }

void pushNumberedSample(ScopeRing& ring, std::uint64_t sampleNumber) {
    const float n = static_cast<float>(sampleNumber);
    const std::uint64_t recordIndex = (sampleNumber - 1) / kBinSize + 1;
    ring.pushScopeSample(n, -n, n, n, n, -n, -n, gainOfBin(recordIndex));
}

// Empty when the record is exactly the bin its recordIndex names.
std::string mismatchIn(const ScopeRecord& record) {
    const std::uint64_t last = record.recordIndex * kBinSize;
    const auto first = static_cast<float>(last - kBinSize + 1);
    const auto lastValue = static_cast<float>(last);
    const float gain = gainOfBin(record.recordIndex);
    const bool matches = record.sampleCount == last && record.keyMin == -lastValue &&
                         record.keyMax == lastValue && record.keyLevel == lastValue &&
                         record.inputMin == first && record.inputMax == lastValue &&
                         record.outputMin == -lastValue && record.outputMax == -first &&
                         record.gainMin == gain && record.gainMax == gain;
    return matches ? std::string() : "record " + std::to_string(record.recordIndex) + " is torn";
}

struct ReaderReport {
    int successfulReads = 0;
    std::atomic<int> nonEmptyReads{0};  // watched by the audio thread while the reader runs
    std::atomic<bool> finished{false};  // stopped, or gave up at its first fault
    std::string firstFault;
};

void readUntilStopped(const ScopeRing& ring, const std::atomic<bool>& stop, ReaderReport& report) {
    auto snapshot = std::make_unique<ScopeSnapshot>();
    std::uint64_t newestSeen = 0;
    const auto fault = [&report](std::string text) {
        if (report.firstFault.empty()) report.firstFault = std::move(text);
    };
    while (!stop.load() && report.firstFault.empty()) {
        if (!ring.readScopeSnapshot(*snapshot)) continue;
        ++report.successfulReads;
        const std::uint32_t count = snapshot->recordCount;
        if (count == 0) continue;
        report.nonEmptyReads.fetch_add(1);
        if (count > zavo::nimbelscope::kScopeCapacity) fault("count above capacity");
        for (std::uint32_t i = 0; i < count; ++i) {
            const ScopeRecord& record = snapshot->records[i];
            if (i > 0 && record.recordIndex != snapshot->records[i - 1].recordIndex + 1) {
                fault("records out of order");
            }
            if (const std::string mismatch = mismatchIn(record); !mismatch.empty()) fault(mismatch);
        }
        const std::uint64_t newest = snapshot->records[count - 1].recordIndex;
        if (newest < newestSeen) fault("a later snapshot went back in time");
        newestSeen = newest;
    }
    report.finished.store(true);
}

// The audio thread's idle moment: returns once every reader has copied one more history (or
// has finished).
void waitForEveryReaderToRead(std::vector<ReaderReport>& reports) {
    std::vector<int> readsBefore;
    for (const ReaderReport& report : reports) readsBefore.push_back(report.nonEmptyReads.load());
    for (std::size_t r = 0; r < reports.size(); ++r) {
        while (reports[r].nonEmptyReads.load() == readsBefore[r] && !reports[r].finished.load())
            std::this_thread::yield();
    }
}

TEST(ScopeCaptureConcurrency, ReadersNeverSeeTornOrReorderedRecords) {
    auto ring = std::make_unique<ScopeRing>();
    ring->resetScope(8000.0);
    ASSERT_EQ(static_cast<std::uint64_t>(ring->binSize()), kBinSize);

    constexpr int kReaders = 2;
    std::vector<ReaderReport> reports(kReaders);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back(readUntilStopped, std::cref(*ring), std::cref(stop), std::ref(reports[r]));
    }
    // The readers copy while the blocks are written, and once more in each of the audio
    // thread's idle moments.
    std::uint64_t samplesWritten = 0;
    std::thread audioThread([&] {
        for (int block = 1; block <= kBlocks; ++block) {
            for (std::uint64_t i = 0; i < kBlockSize; ++i) pushNumberedSample(*ring, ++samplesWritten);
            if (block % kBlocksBetweenTurns == 0) waitForEveryReaderToRead(reports);
        }
    });
    audioThread.join();
    stop.store(true);
    for (std::thread& reader : readers) reader.join();

    for (const ReaderReport& report : reports) {
        EXPECT_EQ(report.firstFault, "");
        EXPECT_GE(report.nonEmptyReads.load(), kTurns);
    }
    // After the writer stopped, a read must succeed and hold the newest complete history.
    ScopeSnapshot finalSnapshot;
    ASSERT_TRUE(ring->readScopeSnapshot(finalSnapshot));
    ASSERT_EQ(finalSnapshot.recordCount, zavo::nimbelscope::kScopeCapacity);
    EXPECT_EQ(finalSnapshot.records[511].recordIndex, samplesWritten / kBinSize);
    for (std::uint32_t i = 0; i < finalSnapshot.recordCount; ++i) {
        EXPECT_EQ(mismatchIn(finalSnapshot.records[i]), "");
    }
}

// A relaying host stores replies on its own message thread while the editor copies the
// store on the UI thread: a copy must be one whole reply with its own sample rate.
ScopeSnapshot historyOf(std::uint32_t recordCount, std::uint64_t firstIndex) {
    ScopeSnapshot snapshot;
    snapshot.recordCount = recordCount;
    for (std::uint32_t i = 0; i < recordCount; ++i) {
        snapshot.records[i].recordIndex = firstIndex + i;
        snapshot.records[i].sampleCount = 48 * (firstIndex + i);
    }
    return snapshot;
}

bool isWholeReply(const ScopeSnapshot& snapshot, float sampleRate) {
    const std::uint32_t count = snapshot.recordCount;
    const bool first = count == 10 && sampleRate == 44100.0f && snapshot.records[0].recordIndex == 1;
    const bool second = count == 500 && sampleRate == 96000.0f && snapshot.records[0].recordIndex == 700;
    return (first || second) && snapshot.records[count - 1].recordIndex == snapshot.records[0].recordIndex + count - 1;
}

TEST(ScopeStoreConcurrency, CopiesNeverMixTwoReplies) {
    auto store = std::make_unique<zavo::nimbelscope::ScopeStore>();
    const auto first = std::make_unique<ScopeSnapshot>(historyOf(10, 1));
    const auto second = std::make_unique<ScopeSnapshot>(historyOf(500, 700));
    std::atomic<bool> stop{false};
    std::atomic<int> stores{0};
    std::atomic<bool> refused{false};  // a store refused: the message thread stopped
    std::thread messageThread([&] {
        for (int i = 0; !stop.load(); ++i) {
            const bool stored = i % 2 == 0 ? store->store(*first, 44100.0f) : store->store(*second, 96000.0f);
            if (!stored) {
                refused.store(true);
                return;
            }
            stores.fetch_add(1);
            if (i % 7 == 0) store->invalidate();
        }
    });
    while (stores.load() < 2 && !refused.load()) std::this_thread::yield();
    auto copy = std::make_unique<ScopeSnapshot>();
    int copies = 0;
    for (int attempt = 0; attempt < 1000000 && copies < 2000; ++attempt) {
        float sampleRate = 0.0f;
        if (!store->copyIfValid(*copy, sampleRate)) continue;
        ++copies;
        if (!isWholeReply(*copy, sampleRate)) {
            ADD_FAILURE() << "a copy mixed two replies";
            break;
        }
    }
    stop.store(true);
    messageThread.join();
    EXPECT_FALSE(refused.load()) << "the store refused a whole reply";
    EXPECT_GT(copies, 0);
}

}  // namespace
