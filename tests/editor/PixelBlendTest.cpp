// Boxes rastered straight into pixels: a wide box's whole columns take a shortcut, which must
// give the pixels the same box gives column by column.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "editor/PixelBlend.h"

namespace {

using namespace zavo::nimbeleditor;

constexpr int kWidth = 40, kHeight = 12;

std::vector<std::uint32_t> patterned() {
  std::vector<std::uint32_t> pixels(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) pixels[std::size_t(i)] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
  return pixels;
}

TEST(PixelBlendTest, AWideBoxGivesThePixelsItGivesColumnByColumn) {
  struct Case {
    DeviceBox box;
    Argb colour;
  };
  const Case cases[] = {
      {{2.3, 37.6, 1.5, 10.25}, 0xFF336699},  // opaque, fractional edges
      {{2.3, 37.6, 1.5, 10.25}, 0x80FF8040},  // translucent
      {{0.0, 40.0, 0.0, 12.0}, 0xFF00FF00},   // whole pixels everywhere
      {{-1.0, 41.0, 3.0, 3.5}, 0xC0FFFFFF},   // beyond the sides, half a row high
      {{9.5, 12.5, 2.0, 11.0}, 0xFF102030},   // no whole column past the kept ones
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "box " << c.box.left << ".." << c.box.right << " colour " << std::hex << c.colour);
    std::vector<std::uint32_t> whole = patterned(), byColumn = patterned();
    blendBox(whole.data(), kWidth, {0, 0, kWidth, kHeight}, c.box, c.colour);
    for (int x = 0; x < kWidth; ++x) blendBox(byColumn.data(), kWidth, {x, 0, 1, kHeight}, c.box, c.colour);
    EXPECT_EQ(whole, byColumn);
  }
}

TEST(PixelBlendTest, RectangleBoxesScaleAndRefuseWhatCoversNothing) {
  const auto box = rectangleBox({10, 20, 30, 40}, 1.5, 0.5, 1000, 1000);
  ASSERT_TRUE(box.has_value());
  EXPECT_DOUBLE_EQ(box->left, 15.0);
  EXPECT_DOUBLE_EQ(box->right, 60.0);
  EXPECT_DOUBLE_EQ(box->top, 10.0);
  EXPECT_DOUBLE_EQ(box->bottom, 30.0);
  EXPECT_EQ(rectangleBox({0, 0, 0, 10}, 1, 1, 100, 100), std::nullopt);
  EXPECT_EQ(rectangleBox({0, 0, 10, -1}, 1, 1, 100, 100), std::nullopt);
  EXPECT_EQ(rectangleBox({0, 0, 1e30f * 1e30f, 10}, 1, 1, 100, 100), std::nullopt);
  const auto far = rectangleBox({-1e6f, -1e6f, 3e6f, 3e6f}, 1, 1, 100, 50);
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(far->touched(), (PixelRect{-1, -1, 102, 52}));  // kept a pixel beyond the picture
}

}  // namespace
