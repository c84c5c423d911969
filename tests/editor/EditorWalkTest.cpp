// The seeded random walk through the editor (support/EditorWalk.h): three walks of 2,000 steps of
// clicks, drags, wheel, keys, menus, sizes, host states, A/B switches and copies from a
// second editor and automation, every step checked. The fuzz target fuzz_editor_walk runs
// the same walk on the fuzzer's bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/EditorWalk.h"

namespace nimbeltest {
namespace {

TEST(EditorWalkTest, SeededWalksKeepEveryRule) {
  constexpr int kStepsPerWalk = 2000;
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SeededChoices choices(seed);
    int steps = 0;
    EXPECT_EQ(runEditorWalk(choices, kStepsPerWalk, &steps), "");
    EXPECT_EQ(steps, kStepsPerWalk);
  }
}

// The fuzz target's choices: recorded bytes replay the seeded walk exactly.
TEST(EditorWalkTest, RecordedBytesReplayTheSameWalk) {
  std::vector<std::uint8_t> bytes;
  SeededChoices recording(7, &bytes);
  int recordedSteps = 0;
  ASSERT_EQ(runEditorWalk(recording, 200, &recordedSteps), "");
  ByteChoices replay(bytes.data(), bytes.size());
  int replayedSteps = 0;
  EXPECT_EQ(runEditorWalk(replay, 1000, &replayedSteps), "");
  EXPECT_EQ(replayedSteps, recordedSteps);
  EXPECT_TRUE(replay.exhausted());
}

// The walks the fuzz target keeps, each once more as a test: among them a Delete key that
// reached a removed editor after another editor had switched slots (its step went into the
// history of the slot that no longer played, and a later undo wrote it into the other slot).
#ifdef NIMBEL_EDITOR_WALK_CORPUS
TEST(EditorWalkTest, KeptFuzzWalksKeepEveryRule) {
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(NIMBEL_EDITOR_WALK_CORPUS)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ByteChoices choices(bytes.data(), bytes.size());
    EXPECT_EQ(runEditorWalk(choices, 1000), "");
    ++replayed;
  }
  EXPECT_GE(replayed, 2);
}
#endif

}  // namespace
}  // namespace nimbeltest
