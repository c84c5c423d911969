// Seeded view-call sequences (support/ViewSequence.h): hosts of every kind calling the view
// in random orders, every step checked. The fuzz target fuzz_view_sequence runs the same
// sequences on the fuzzer's bytes.

#include <gtest/gtest.h>

#include "tests/support/ViewSequence.h"

namespace nimbeltest {
namespace {

TEST(ViewSequenceTest, SeededSequencesKeepEveryRule) {
  constexpr int kActions = 3000;
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SeededChoices choices(seed);
    int steps = 0;
    EXPECT_EQ(runViewSequence(choices, kActions, &steps), "");
    EXPECT_EQ(steps, kActions);
  }
}

}  // namespace
}  // namespace nimbeltest
