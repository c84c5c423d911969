// Fuzzes the order of a host's calls on the editor view and the ways its frame answers size
// requests (tests/support/ViewSequence.h says what is checked after each call). A broken
// rule aborts with the calls that led to it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzMaxLength.h"
#include "tests/support/ViewSequence.h"

namespace {
// A few hundred host actions per input; longer inputs only repeat.
constexpr std::size_t kLongestSequence = 2048;
constexpr int kMostActions = 600;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    nimbelfuzz::setDefaultMaxLength(argc, argv, kLongestSequence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    nimbeltest::ByteChoices choices(data, size);
    const std::string failure = nimbeltest::runViewSequence(choices, kMostActions);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "view sequence: %s\n", failure.c_str());
    std::abort();
}
