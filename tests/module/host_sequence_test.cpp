// Replays host-call sequences (support/HostSequence.h) through the module's factory: the
// committed seeds of the fuzz target, which include the sequences that once failed, and a
// fixed set of pseudo-random sequences.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/HostSequence.h"

namespace {

using nimbeltest::hostsequence::Outcome;
using nimbeltest::hostsequence::play;

std::string describeFailure(const std::vector<std::uint8_t>& bytes) {
    const Outcome traced = play(bytes.data(), bytes.size(), true);
    std::string text = traced.failure + "\ncalls:\n";
    for (const std::string& step : traced.steps) text += "  " + step + "\n";
    return text;
}

TEST(HostSequence, CommittedSeedsPass) {
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(NIMBEL_HOST_SEQUENCE_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        const Outcome outcome = play(bytes.data(), bytes.size());
        EXPECT_TRUE(outcome.passed) << entry.path().filename() << ": " << describeFailure(bytes);
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

// Most sequences start the way hosts start an instance (the first byte's low bit), so the
// random calls meet a processing plug-in.
TEST(HostSequence, SeededRandomSequencesPass) {
    constexpr int kSequences = 150;
    constexpr std::size_t kLength = 600;
    for (int seed = 1; seed <= kSequences; ++seed) {
        std::mt19937 random(static_cast<std::uint32_t>(seed));
        std::vector<std::uint8_t> bytes(kLength);
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
        if (seed % 8 != 0) bytes[0] |= 1;
        const Outcome outcome = play(bytes.data(), bytes.size());
        ASSERT_TRUE(outcome.passed) << "seed " << seed << ": " << describeFailure(bytes);
    }
}

}  // namespace
