// Where the pictures' pixels live: images of any size come out transparent and usable, the
// layer blocks' images never share a byte, a block goes when its last image does, and the
// blocks stay within their bound however many images are made.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "editor/cairo/PictureMemory.h"

namespace zavo::nimbeleditor::cairo {
namespace {

// Every pixel of the image is transparent black.
bool allTransparent(cairo_surface_t* image) {
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    if (!std::all_of(row, row + width, [](std::uint32_t p) { return p == 0; })) return false;
  }
  return true;
}

// Paints the whole image one colour through Cairo.
void paintOpaque(cairo_surface_t* image) {
  cairo_t* cr = cairo_create(image);
  cairo_set_source_rgb(cr, 1, 0.5, 0.25);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(image);
}

// Small, tile-sized, mid-sized (mapped on its own) and window-sized (on huge pages).
const std::pair<int, int> kSizes[] = {{1, 1}, {64, 64}, {300, 300}, {1680, 1164}};

TEST(PictureMemory, NewImagesOfEverySizeAreTransparentAndDrawable) {
  LayerMemory memory;
  for (auto [width, height] : kSizes) {
    for (cairo_surface_t* image : {newImage(width, height), memory.newImage(width, height)}) {
      ASSERT_NE(image, nullptr) << width << " x " << height;
      EXPECT_EQ(cairo_image_surface_get_width(image), width);
      EXPECT_EQ(cairo_image_surface_get_height(image), height);
      EXPECT_TRUE(allTransparent(image)) << width << " x " << height;
      paintOpaque(image);
      EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
      cairo_surface_destroy(image);
    }
  }
  // Cairo makes empty images as well; they hold no pixels and take no block.
  const std::size_t blocks = LayerMemory::blockBytesInUse();
  for (cairo_surface_t* empty : {newImage(0, 10), memory.newImage(10, 0)}) {
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(empty) * cairo_image_surface_get_height(empty), 0);
    cairo_surface_destroy(empty);
  }
  EXPECT_EQ(LayerMemory::blockBytesInUse(), blocks);
}

// Each image of a block is painted whole; the earlier ones must keep their pixels, and a
// block's later image must start transparent although images before it were painted.
TEST(PictureMemory, LayerImagesNeverShareBytes) {
  LayerMemory memory;
  std::vector<cairo_surface_t*> images;
  for (int i = 0; i < 200; ++i) {
    cairo_surface_t* image = memory.newImage(17 + i % 50, 9 + i % 31);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(allTransparent(image)) << i;
    paintOpaque(image);
    images.push_back(image);
  }
  for (cairo_surface_t* image : images) {
    const auto first = *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image));
    const int height = cairo_image_surface_get_height(image), stride = cairo_image_surface_get_stride(image);
    const auto* last = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image) +
                                                              std::ptrdiff_t(height - 1) * stride);
    EXPECT_EQ(first, 0xFFFF8040u);
    EXPECT_EQ(last[cairo_image_surface_get_width(image) - 1], 0xFFFF8040u);
    cairo_surface_destroy(image);
  }
}

TEST(PictureMemory, BlocksGoWithTheirLastImageAndStayWithinTheirBound) {
  const std::size_t before = LayerMemory::blockBytesInUse();
  std::vector<cairo_surface_t*> images;
  {
    LayerMemory memory;
    // A megabyte each: far more than the bound allows in blocks; the rest get memory of
    // their own.
    const std::size_t count = LayerMemory::kMostBlockBytes / (std::size_t(1) << 20) + 16;
    for (std::size_t i = 0; i < count; ++i) {
      cairo_surface_t* image = memory.newImage(512, 512);
      ASSERT_NE(image, nullptr);
      images.push_back(image);
      EXPECT_LE(LayerMemory::blockBytesInUse(), LayerMemory::kMostBlockBytes);
    }
    EXPECT_GT(LayerMemory::blockBytesInUse(), before);
  }
  // The memory object is gone; its images still hold their blocks.
  EXPECT_GT(LayerMemory::blockBytesInUse(), before);
  paintOpaque(images.front());
  for (cairo_surface_t* image : images) cairo_surface_destroy(image);
  EXPECT_EQ(LayerMemory::blockBytesInUse(), before);
}

}  // namespace
}  // namespace zavo::nimbeleditor::cairo
