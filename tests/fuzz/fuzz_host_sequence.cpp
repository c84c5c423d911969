// Fuzzes the order and the arguments of host calls: the bytes are a sequence of VST 3 calls
// on one processor and one controller from the module's factory (support/HostSequence.h
// says what is checked after each call). A failed check prints the calls that led to it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/HostSequence.h"
#include "tests/fuzz/FuzzMaxLength.h"

namespace {
// Room for a few hundred calls with their arguments; longer inputs only repeat.
constexpr std::size_t kLongestSequence = 8192;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    nimbelfuzz::setDefaultMaxLength(argc, argv, kLongestSequence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (nimbeltest::hostsequence::play(data, size).passed) return 0;
    const nimbeltest::hostsequence::Outcome traced = nimbeltest::hostsequence::play(data, size, true);
    for (const std::string& step : traced.steps) std::fprintf(stderr, "  %s\n", step.c_str());
    std::fprintf(stderr, "host sequence failed: %s\n", traced.failure.c_str());
    std::abort();
}
