// The editor's random walk (tests/support/EditorWalk.h) with the fuzzer's bytes choosing the
// steps: the real controller, two editor views in the fake window system, and every step
// checked — gestures the host sees, values in range and on their grid, undo that never
// crosses an A/B switch, undo then redo restoring the values, nothing left after removed.
// A broken rule aborts with the steps that led to it.
//
// The seeds in corpus/editor_walk/ are recorded seeded walks (SeededChoices with a record
// buffer writes the bytes that replay the walk through ByteChoices).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzMaxLength.h"
#include "tests/support/EditorWalk.h"

namespace {
// Long enough for a few hundred steps per input, short enough for many inputs a second.
constexpr std::size_t kLongestWalkBytes = 4096;
constexpr int kMostSteps = 1000;

// How far the walks went, told when the fuzzer ends (an input's bytes decide its length).
struct WalkTally {
    long long inputs = 0;
    long long steps = 0;
    ~WalkTally() {
        if (inputs > 0) std::fprintf(stderr, "editor walk: %lld steps in %lld inputs\n", steps, inputs);
    }
};
WalkTally tally;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    nimbelfuzz::setDefaultMaxLength(argc, argv, kLongestWalkBytes - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    nimbeltest::ByteChoices choices(data, size);
    int steps = 0;
    const std::string failure = nimbeltest::runEditorWalk(choices, kMostSteps, &steps);
    ++tally.inputs;
    tally.steps += steps;
    if (!failure.empty()) {
        std::fprintf(stderr, "editor walk: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
