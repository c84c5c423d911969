// Boxes and polylines rastered straight into pixels. A wide box's whole columns and a box's
// whole rows take shortcuts, which must give the pixels the same box gives column by column
// and row by row; every channel must blend as if alone; a polyline must
// give every pixel the same weight whatever part of the picture is drawn, cover the pixels
// where its segments meet once, and keep to the pixels it is given whatever its points.

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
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

TEST(PixelBlendTest, AWideBoxGivesThePixelsItGivesColumnByColumnAndRowByRow) {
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
    std::vector<std::uint32_t> whole = patterned(), byColumn = patterned(), byRow = patterned();
    blendBox(whole.data(), kWidth, {0, 0, kWidth, kHeight}, c.box, c.colour);
    for (int x = 0; x < kWidth; ++x) blendBox(byColumn.data(), kWidth, {x, 0, 1, kHeight}, c.box, c.colour);
    for (int y = 0; y < kHeight; ++y) blendBox(byRow.data(), kWidth, {0, y, kWidth, 1}, c.box, c.colour);
    EXPECT_EQ(whole, byColumn);
    EXPECT_EQ(whole, byRow);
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

// The blend worked out channel by channel: x * y / 255 rounded, the colour premultiplied
// and scaled by the coverage, plus what it leaves of the pixel below.
std::uint32_t times255(std::uint32_t x, std::uint32_t y) { return (x * y + 127u) / 255u; }
std::uint32_t channel(std::uint32_t word, int shift) { return (word >> shift) & 0xFFu; }

std::uint32_t blendedByChannel(std::uint32_t pixel, Argb colour, std::uint32_t cover) {
  const std::uint32_t alpha = times255(colour >> 24, cover), keep = 255u - alpha;
  std::uint32_t out = (alpha + times255(pixel >> 24, keep)) << 24;
  for (int shift : {16, 8, 0})
    out |= (times255(times255(channel(colour, shift), colour >> 24), cover) + times255(channel(pixel, shift), keep))
           << shift;
  return out;
}

std::uint32_t compositedByChannel(std::uint32_t pixel, std::uint32_t source) {
  const std::uint32_t alpha = source >> 24, keep = 255u - alpha;
  if (alpha == 0) return pixel;
  std::uint32_t out = (alpha + times255(pixel >> 24, keep)) << 24;
  for (int shift : {16, 8, 0}) out |= (channel(source, shift) + times255(channel(pixel, shift), keep)) << shift;
  return out;
}

TEST(PixelBlendTest, EveryChannelBlendsAloneWhateverThePixelsAndColours) {
  std::mt19937 random(17);
  std::uniform_int_distribution<std::uint32_t> word;
  // A box over one pixel: whole, half (128 of 255) and a quarter (64) of it.
  const std::pair<DeviceBox, std::uint32_t> covers[] = {
      {{0.0, 1.0, 0.0, 1.0}, 255u}, {{0.0, 0.5, 0.0, 1.0}, 128u}, {{0.0, 1.0, 0.25, 0.5}, 64u}};
  for (int i = 0; i < 20000; ++i) {
    // Opaque pictures' words have any top byte; colours are any ARGB; the extremes first.
    const std::uint32_t before = i < 16 ? (i % 2 == 0 ? 0xFFFFFFFFu : 0u) : word(random);
    const Argb colour = i < 16 ? Argb(0xFFFFFFFFu >> (i % 4 * 8)) : Argb(word(random));
    for (const auto& [box, cover] : covers) {
      std::uint32_t pixel = before;
      blendBox(&pixel, 1, {0, 0, 1, 1}, box, colour);
      ASSERT_EQ(pixel, blendedByChannel(before, colour, cover))
          << std::hex << "pixel " << before << " colour " << colour << std::dec << " cover " << cover;
    }
    // A premultiplied source (each channel at most its alpha) over the pixel.
    const std::uint32_t alpha = i < 16 ? 255u * std::uint32_t(i % 2) : word(random) & 0xFFu;
    std::uint32_t source = alpha << 24;
    for (int shift : {16, 8, 0}) source |= (i < 16 ? alpha : word(random) % (alpha + 1)) << shift;
    std::uint32_t target = before;
    compositeOver(&target, 1, &source, 1, 1, 1);
    ASSERT_EQ(target, compositedByChannel(before, source)) << std::hex << "pixel " << before << " source " << source;
  }
}

std::vector<DevicePoint> randomPolyline(std::mt19937& random, int count) {
  std::uniform_real_distribution<double> x(-4.0, kWidth + 4.0), y(-4.0, kHeight + 4.0);
  std::vector<DevicePoint> points;
  for (int i = 0; i < count; ++i) {
    points.push_back({x(random), y(random)});
    if (random() % 5 == 0) points.push_back(points.back());  // a segment of no length
  }
  return points;
}

TEST(PixelBlendTest, APolylineGivesEveryPixelTheSameWeightInAnyPartDrawn) {
  std::mt19937 random(20261217);
  PolylineRaster raster;
  for (int trial = 0; trial < 200; ++trial) {
    const std::vector<DevicePoint> points = randomPolyline(random, 2 + int(random() % 12));
    const double width = 0.3 + double(random() % 40) / 10.0;
    const std::uint32_t alphas[] = {0x40, 0x80, 0xC0, 0xFF};
    const Argb colour = alphas[random() % 4] << 24 | std::uint32_t(random() % 0x1000000u);
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    std::vector<std::uint32_t> whole = patterned(), inParts = patterned();
    raster.blend(whole.data(), kWidth, {0, 0, kWidth, kHeight}, points, width, colour);
    // Random tiles that cover the picture once between them: columns cut into blocks.
    for (int x = 0; x < kWidth;) {
      const int columns = 1 + int(random() % 9);
      for (int y = 0; y < kHeight;) {
        const int rows = 1 + int(random() % 5);
        raster.blend(inParts.data(), kWidth, intersection({x, y, columns, rows}, {0, 0, kWidth, kHeight}), points,
                     width, colour);
        y += rows;
      }
      x += columns;
    }
    EXPECT_EQ(whole, inParts);
  }
}

TEST(PixelBlendTest, APolylineCoversItsWidthOnceWithButtEnds) {
  // Translucent over transparent pixels: no pixel may come out more opaque than the colour,
  // whatever the segments share.
  std::vector<std::uint32_t> pixels(kWidth * kHeight, 0);
  const std::vector<DevicePoint> there{{4, 6}, {30, 6}, {12, 6.5}, {20, 2}, {20, 10}};
  PolylineRaster raster;
  raster.blend(pixels.data(), kWidth, {0, 0, kWidth, kHeight}, there, 2.0, 0x80FFFFFF);
  const auto alpha = [&](int x, int y) { return pixels[std::size_t(y * kWidth + x)] >> 24; };
  for (std::uint32_t p : pixels) EXPECT_LE(p >> 24, 0x80u);
  EXPECT_EQ(alpha(8, 5), 0x80u);  // two pixel rows wide, covered whole
  EXPECT_EQ(alpha(8, 6), 0x80u);
  EXPECT_EQ(alpha(8, 4), 0u);
  EXPECT_EQ(alpha(8, 7), 0u);
  EXPECT_EQ(alpha(3, 5), 0u);  // the butt end at x = 4 leaves the pixel before it alone
  EXPECT_EQ(alpha(4, 5), 0x80u);
  EXPECT_EQ(alpha(31, 6), 0u);  // the turn at x = 30 is round: half a pixel beyond, no more
  EXPECT_GT(alpha(30, 6), 0u);
  EXPECT_EQ(alpha(20, 0), 0u);  // y = 2 is a round join, y = 10 the last, butt end
  EXPECT_GT(alpha(20, 1), 0u);
  EXPECT_EQ(alpha(20, 10), 0u);
  EXPECT_EQ(alpha(20, 9), 0x80u);
}

TEST(PixelBlendTest, APolylineKeepsToItsAreaWhateverItsPoints) {
  constexpr double kHuge = 1e300, kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<DevicePoint>> lines = {
      {},
      {{5, 5}},
      {{5, 5}, {5, 5}},
      {{kNaN, 3}, {10, 3}, {20, kInf}, {30, 8}},
      {{-kHuge, -kHuge}, {kHuge, kHuge}},
      {{-3e9, 6}, {3e9, 6.2}},
      {{10, -5e8}, {10.5, 5e8}},
  };
  const std::vector<std::uint32_t> before = patterned();
  PolylineRaster raster;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "line " << i);
    for (const double width : {1.0, 0.0, -2.0, kNaN, kInf, 1e12}) {
      std::vector<std::uint32_t> pixels = before;
      const PixelRect area{7, 2, 20, 6};
      const PixelRect touched = PolylineRaster::touched(lines[i], width);
      raster.blend(pixels.data(), kWidth, intersection(area, touched), lines[i], width, 0xFF00FF00);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          if (intersection({x, y, 1, 1}, area).empty()) {
            EXPECT_EQ(pixels[std::size_t(y * kWidth + x)], before[std::size_t(y * kWidth + x)]);
          }
    }
  }
}

}  // namespace
