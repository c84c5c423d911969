// The Cairo surface's operations, probed pixel by pixel on small pictures: the world scale,
// rounded outlines, tiled gradients and textures, caps, dashes, arcs, images, the order of
// overlapping lines, text placement and what happens to bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "editor/cairo/CairoSurface.h"
#include "editor/cairo/PrivateFonts.h"
#include "editor_cairo/CairoTestCanvas.h"

namespace zavo::nimbeleditor::cairo {
namespace {

using testing::near;
using testing::TestCanvas;
using testing::unpack;

constexpr Argb kWhite = 0xFFFFFFFF;
constexpr Argb kBlack = 0xFF000000;
constexpr Argb kRed = 0xFFFF0000;
constexpr Argb kBlue = 0xFF0000FF;

struct ViewSize {
  int width, height;
};

class WorldScale : public ::testing::TestWithParam<ViewSize> {};

// A rectangle of a quarter of the canvas covers a quarter of any view, x and y scaled apart.
TEST_P(WorldScale, CanvasUnitsStretchToTheView) {
  const ViewSize size = GetParam();
  TestCanvas canvas(size.width, size.height);
  canvas.surface()->fillRect({0, 0, 560, 388}, kRed, 0);
  const int w = size.width, h = size.height;
  EXPECT_TRUE(near(canvas.pixel(w / 2 - 2, h / 2 - 2), kRed, 0));
  EXPECT_TRUE(near(canvas.pixel(w / 2 + 1, h / 4), kBlack, 0));
  EXPECT_TRUE(near(canvas.pixel(w / 4, h / 2 + 1), kBlack, 0));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WorldScale,
                         ::testing::Values(ViewSize{1120, 776}, ViewSize{560, 388}, ViewSize{1680, 1164},
                                           ViewSize{1120, 388}, ViewSize{600, 776}));

TEST(CairoSurface, RoundedRectanglesCutTheirCorners) {
  TestCanvas canvas(1120, 776);
  {
    auto surface = canvas.surface();
    surface->fillRect({100, 100, 200, 100}, kWhite, 20);
    surface->strokeRect({400, 100, 200, 100}, kWhite, 4, 0);
    // A radius beyond half the height makes the corner arcs cross; it still draws.
    surface->fillRect({700, 100, 200, 40}, kWhite, 60);
    EXPECT_EQ(surface->lastStatus(), CAIRO_STATUS_SUCCESS);
  }
  EXPECT_TRUE(near(canvas.pixel(101, 101), kBlack, 0));  // outside the top-left arc
  EXPECT_TRUE(near(canvas.pixel(200, 150), kWhite, 0));
  EXPECT_TRUE(near(canvas.pixel(100, 150), kWhite, 10));  // the straight side
  EXPECT_TRUE(near(canvas.pixel(400, 150), kWhite, 0));  // the pen is centred on the outline
  EXPECT_TRUE(near(canvas.pixel(500, 150), kBlack, 0));
  EXPECT_GT(canvas.inkCount(640, 40, 960, 200), 0);
}

TEST(CairoSurface, GradientsRepeatBeyondTheirEnds) {
  TestCanvas canvas(1120, 776);
  {
    auto surface = canvas.surface();
    surface->fillGradientEllipse({0, 0, 400, 400}, {200, 0}, kRed, {200, 100}, kBlue);
    surface->fillGradientRect({500, 100, 100, 100}, kRed, kBlue, 3);
  }
  EXPECT_GT(unpack(canvas.pixel(200, 98)).b, 230);  // the end of the first period: blue
  EXPECT_GT(unpack(canvas.pixel(200, 101)).r, 230);  // the next period starts red again
  EXPECT_GT(unpack(canvas.pixel(200, 198)).b, 230);
  const auto middle = unpack(canvas.pixel(200, 50));
  EXPECT_NEAR(middle.r, 128, 6);
  EXPECT_NEAR(middle.b, 128, 6);
  EXPECT_GT(unpack(canvas.pixel(550, 101)).r, 240);
  EXPECT_GT(unpack(canvas.pixel(550, 198)).b, 240);
}

// An 8 x 8 tile: columns 0-3 red, 4-7 blue.
EditorImage halfAndHalfTile() {
  EditorImage tile{8, 8, std::vector<Argb>(64)};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tile.pixels[std::size_t(y * 8 + x)] = x < 4 ? kRed : kBlue;
  return tile;
}

TEST(CairoSurface, TexturesTileFromTheCanvasOriginAndScaleWithIt) {
  const EditorImage tile = halfAndHalfTile();
  TestCanvas unscaled(1120, 776);
  unscaled.surface()->fillTextureRect({6, 0, 100, 50}, tile, 0);
  // Tiles start at the canvas origin, not at the rectangle's corner (where x 6 would be red).
  EXPECT_TRUE(near(unscaled.pixel(6, 10), kBlue, 0));
  EXPECT_TRUE(near(unscaled.pixel(8, 10), kRed, 0));
  EXPECT_TRUE(near(unscaled.pixel(5, 10), kBlack, 0));

  TestCanvas doubled(2240, 1552);
  doubled.surface()->fillTextureRect({6, 0, 100, 50}, tile, 0);
  // Pixel 25 is canvas x 12.75, tile x 4.75: blue (an unscaled tile would put red there).
  EXPECT_TRUE(near(doubled.pixel(25, 20), kBlue, 2));
  EXPECT_TRUE(near(doubled.pixel(33, 20), kRed, 2));
}

TEST(CairoSurface, LinesHaveFlatCapsUnlessRoundCapsAreAsked) {
  TestCanvas canvas(1120, 776);
  {
    auto surface = canvas.surface();
    surface->line({100, 300}, {200, 300}, kWhite, 10);
    surface->line({100, 340}, {200, 340}, kWhite, 10, true);
  }
  EXPECT_TRUE(near(canvas.pixel(150, 300), kWhite, 0));
  EXPECT_TRUE(near(canvas.pixel(96, 300), kBlack, 0));
  EXPECT_TRUE(near(canvas.pixel(96, 340), kWhite, 0));
}

// Cairo's own strokes: the drawing recorded (a recording surface keeps no layers), then
// played onto the canvas.
template <class Draw>
void drawThroughRecording(TestCanvas& canvas, int width, int height, const Draw& draw) {
  cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  {
    CairoDrawingCache cache;
    CairoSurface surface(recording, width, height, testing::builtFonts(), cache);
    draw(surface);
  }
  canvas.drawRecording(recording);
  cairo_surface_destroy(recording);
}

// Horizontal and vertical butt-capped lines are rastered straight into an image target;
// they must look as Cairo's own stroke of them (drawn here through a recording surface,
// which takes the general path) to within a level of rounding.
TEST(CairoSurface, AxisAlignedLinesOnAnImageLookAsCairoStrokesThem) {
  const auto drawLines = [](DrawingSurface& surface) {
    surface.line({10.3f, 5.6f}, {10.3f, 40.2f}, 0xFF80C0FF, 1.0f);
    surface.line({14.0f, 40.0f}, {14.0f, 5.0f}, 0xFFFFFFFF, 1.0f);
    surface.line({17.75f, 8.0f}, {17.75f, 30.5f}, 0x80FF8040, 2.5f);  // translucent, over others
    surface.line({16.0f, 20.0f}, {19.0f, 20.0f}, 0x80FF8040, 2.5f);
    surface.line({3.2f, 44.5f}, {41.7f, 44.5f}, 0xFFE0E0E0, 1.0f);
    surface.line({20.0f, 10.0f}, {20.0f, 10.0f}, 0xFFFFFFFF, 3.0f);  // no length: nothing
  };
  for (const ViewSize size : {ViewSize{1120, 776}, ViewSize{1680, 1164}, ViewSize{700, 485}}) {
    TestCanvas direct(size.width, size.height);
    {
      auto surface = direct.surface();
      drawLines(*surface);
    }
    TestCanvas stroked(size.width, size.height);
    drawThroughRecording(stroked, size.width, size.height, drawLines);

    int inked = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x) {
        ASSERT_TRUE(near(direct.pixel(x, y), stroked.pixel(x, y), 2))
            << "pixel " << x << "," << y << " at width " << size.width;
        if ((direct.pixel(x, y) & 0xFFFFFFu) != 0) ++inked;
      }
    EXPECT_GT(inked, 60) << "the lines were drawn at width " << size.width;
  }
}

// Outlines on an image are kept as the tiles of their ink, cut from bands rastered once;
// wide and tall ones span several bands at a large scale. Their pixels must be Cairo's
// stroke (drawn through a recording surface) to within a level of rounding, on the first
// paint and on a second one from the kept tiles, with none lost where bands or tiles meet.
TEST(CairoSurface, OutlinesKeptAsTilesLookAsCairoStrokesThem) {
  const auto drawOutlines = [](DrawingSurface& surface) {
    surface.strokeRect({0.5f, 0.5f, 1119.0f, 775.0f}, 0xFFE0E0E0, 1.0f, 6.0f);  // the whole canvas
    surface.strokeRect({40.25f, 30.5f, 60.0f, 700.0f}, 0xC080C0FF, 2.5f, 12.0f);  // tall and thin
    surface.strokeRect({-20.0f, 600.0f, 500.0f, 300.0f}, 0xFFFF8040, 3.0f, 0.0f);  // partly outside
    surface.strokeRect({300.0f, 200.0f, 31.0f, 17.0f}, 0xFFFFFFFF, 1.0f, 4.0f);    // within one tile
  };
  for (const ViewSize size : {ViewSize{1120, 776}, ViewSize{2240, 1552}}) {
    TestCanvas stroked(size.width, size.height);
    drawThroughRecording(stroked, size.width, size.height, drawOutlines);
    TestCanvas tiled(size.width, size.height);
    for (int paint = 0; paint < 2; ++paint) {
      {
        auto surface = tiled.surface();
        surface->fillRect({0, 0, 1120, 776}, kBlack, 0);  // the first paint's outlines gone
        drawOutlines(*surface);
      }
      int inked = 0;
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
          const std::uint32_t expected = stroked.pixel(x, y);
          ASSERT_TRUE(near(tiled.pixel(x, y), expected, 2))
              << "pixel " << x << "," << y << " at width " << size.width << ", paint " << paint;
          if ((expected & 0xFFFFFFu) != 0) ++inked;
        }
      EXPECT_GT(inked, 4 * (size.width + size.height)) << "the outlines were drawn at width " << size.width;
    }
  }
}

TEST(CairoSurface, DashedPolylinesUseTheStandardDash) {
  TestCanvas canvas(1120, 776);
  const PointF dashed[] = {{100, 400}, {300, 400}};
  const PointF solid[] = {{100, 420}, {300, 420}};
  {
    auto surface = canvas.surface();
    surface->polyline(dashed, kWhite, 2, true);
    surface->polyline(solid, kWhite, 2, false);
  }
  // Three pen widths on, one off: on over [100, 106), off over [106, 108).
  EXPECT_TRUE(near(canvas.pixel(103, 400), kWhite, 0));
  EXPECT_TRUE(near(canvas.pixel(107, 400), kBlack, 0));
  EXPECT_TRUE(near(canvas.pixel(110, 400), kWhite, 0));
  EXPECT_TRUE(near(canvas.pixel(107, 420), kWhite, 0));
}

TEST(CairoSurface, ArcsRunClockwiseFromThePositiveXAxis) {
  TestCanvas canvas(1120, 776);
  canvas.surface()->arc({500, 300, 100, 100}, 0, 90, kWhite, 4, false);
  EXPECT_GT(unpack(canvas.pixel(585, 385)).r, 200);  // lower right quarter
  EXPECT_TRUE(near(canvas.pixel(514, 314), kBlack, 0));  // upper left
  EXPECT_TRUE(near(canvas.pixel(585, 314), kBlack, 0));  // upper right
}

TEST(CairoSurface, ImagesStretchIntoTheirRectangleAndMissingOnesAreSkipped) {
  const EditorImage twoPixels{2, 1, {kRed, kBlue}};
  TestCanvas canvas(1120, 776);
  {
    auto surface = canvas.surface();
    surface->image(twoPixels, {700, 500, 100, 50});
    surface->image(EditorImage{}, {700, 600, 100, 50});
    surface->image(EditorImage{3, 3, {kRed}}, {700, 600, 100, 50});  // too few pixels
    EXPECT_EQ(surface->lastStatus(), CAIRO_STATUS_SUCCESS);
  }
  EXPECT_TRUE(near(canvas.pixel(710, 525), kRed, 2));
  EXPECT_TRUE(near(canvas.pixel(790, 525), kBlue, 2));
  EXPECT_EQ(canvas.inkCount(690, 590, 810, 660), 0);
}

// Lines wait to be stroked together; overlapping ones must still blend one after another.
TEST(CairoSurface, OverlappingLinesKeepTheirOrderAndBlendTwice) {
  TestCanvas canvas(1120, 776);
  constexpr Argb kHalfWhite = 0x80FFFFFF;
  {
    auto surface = canvas.surface();
    surface->line({300, 600}, {500, 600}, kHalfWhite, 10);
    surface->line({400, 500}, {400, 700}, kHalfWhite, 10);
    // Red, then blue across it, then red again across the blue: the last one is on top.
    surface->line({600, 600}, {800, 600}, kRed, 10);
    surface->line({700, 500}, {700, 700}, kBlue, 10);
    surface->line({650, 650}, {750, 650}, kRed, 10);
    // Ticks of two colours that never touch may be stroked in any grouping.
    for (int i = 0; i < 10; ++i) surface->line({900.0f + 10 * i, 500}, {900.0f + 10 * i, 520}, i % 2 ? kRed : kBlue, 2);
  }
  EXPECT_NEAR(unpack(canvas.pixel(350, 600)).r, 128, 2);
  EXPECT_NEAR(unpack(canvas.pixel(400, 600)).r, 192, 3);  // 1 - (1 - 0.5)^2 of white
  EXPECT_TRUE(near(canvas.pixel(700, 600), kBlue, 0));
  EXPECT_TRUE(near(canvas.pixel(700, 650), kRed, 0));
  EXPECT_TRUE(near(canvas.pixel(900, 510), kBlue, 0));
  EXPECT_TRUE(near(canvas.pixel(910, 510), kRed, 0));
}

TEST(CairoSurface, TextIsCentredVerticallyAndAlignedInItsRectangle) {
  ASSERT_TRUE(testing::builtFonts().usable(false));
  ASSERT_TRUE(testing::builtFonts().usable(true));
  struct Case {
    TextAlign align;
    bool monospaced;
  };
  for (const Case c : {Case{TextAlign::Left, false}, Case{TextAlign::Centre, false}, Case{TextAlign::Right, false},
                       Case{TextAlign::Centre, true}}) {
    SCOPED_TRACE(int(c.align));
    TestCanvas canvas(1120, 776);
    const RectF rect{200, 100, 400, 60};
    canvas.surface()->text(rect, "Threshold", {20, kWhite, c.monospaced, c.align, c.monospaced});
    const auto [first, last] = canvas.inkColumns(100, 160);
    ASSERT_GE(first, 0);
    EXPECT_GE(first, 200);
    EXPECT_LE(last, 600);
    if (c.align == TextAlign::Left) {
      EXPECT_LE(first, 205);
    } else if (c.align == TextAlign::Right) {
      EXPECT_GE(last, 594);
    } else {
      EXPECT_NEAR((first + last) / 2.0, 400.0, 3.0);
    }
    // The ink sits in the middle rows: nothing in the top or bottom 12 rows of the box.
    EXPECT_EQ(canvas.inkCount(200, 100, 600, 112), 0);
    EXPECT_EQ(canvas.inkCount(200, 148, 600, 160), 0);
    EXPECT_EQ(canvas.inkCount(0, 0, 1120, 100) + canvas.inkCount(0, 160, 1120, 776), 0);
  }
}

TEST(CairoSurface, TextThatDoesNotFitEndsInAnEllipsisInsideItsRectangle) {
  TestCanvas canvas(1120, 776);
  canvas.surface()->text({100, 100, 60, 30}, "A line far too long for its box", {12, kWhite, false, TextAlign::Left});
  const auto [first, last] = canvas.inkColumns(100, 130);
  ASSERT_GE(first, 0);
  EXPECT_LE(last, 160);
  // The ellipsis: three dots at the end of the line, on the baseline.
  EXPECT_GT(canvas.inkCount(140, 100, 161, 130), 0);
}

TEST(CairoSurface, ALineBreakStartsASecondLine) {
  TestCanvas canvas(1120, 776);
  canvas.surface()->text({100, 100, 300, 100}, "No lookahead\nZero audio delay", {16, kWhite, false, TextAlign::Centre});
  std::vector<bool> inkedRows;
  for (int y = 100; y < 200; ++y) inkedRows.push_back(canvas.inkCount(100, y, 400, y + 1) > 0);
  int bands = 0;
  for (std::size_t i = 0; i < inkedRows.size(); ++i)
    if (inkedRows[i] && (i == 0 || !inkedRows[i - 1])) ++bands;
  EXPECT_EQ(bands, 2);
}

TEST(CairoSurface, TextInAFaceThatCannotBeLoadedIsSkipped) {
  PrivateFonts none{"/nonexistent/fonts"};
  EXPECT_FALSE(none.usable(false));
  EXPECT_FALSE(none.usable(true));
  TestCanvas canvas(1120, 776);
  {
    auto surface = canvas.surface(none);
    surface->text({100, 100, 300, 40}, "Depth", {16, kWhite, true, TextAlign::Left});
    surface->fillRect({500, 500, 10, 10}, kWhite, 0);
    EXPECT_EQ(surface->lastStatus(), CAIRO_STATUS_SUCCESS);
  }
  EXPECT_EQ(canvas.inkCount(100, 100, 400, 140), 0);
  EXPECT_TRUE(near(canvas.pixel(505, 505), kWhite, 0));
}

TEST(CairoSurface, NonFiniteArgumentsAreSkippedAndDrawingGoesOn) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  TestCanvas canvas(1120, 776);
  {
    auto surface = canvas.surface();
    surface->fillRect({nan, 0, 100, 100}, kWhite, 0);
    surface->strokeRect({0, 0, 100, 100}, kWhite, inf, 3);
    surface->fillGradientRect({0, 0, inf, 100}, kWhite, kWhite, 3);
    surface->line({0, 0}, {nan, 10}, kWhite, 1);
    const PointF points[] = {{0, 0}, {nan, nan}, {inf, 5}};
    surface->polyline(points, kWhite, 1, true);
    surface->fillEllipse({0, 0, 0, 0}, kWhite);
    surface->arc({0, 0, 10, 10}, nan, 90, kWhite, 1, true);
    surface->text({0, 0, 100, 20}, "x", {nan, kWhite, false, TextAlign::Left});
    surface->text({0, 0, 100, 20}, "x", {1e9f, kWhite, false, TextAlign::Left});
    surface->fillRect({500, 500, 10, 10}, kWhite, 0);
  }
  EXPECT_EQ(canvas.inkCount(0, 0, 120, 120), 0);
  EXPECT_TRUE(near(canvas.pixel(505, 505), kWhite, 0));
}

TEST(CairoSurface, AFailingTargetIsRecordedAndNothingCrashes) {
  cairo_surface_t* broken = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);
  CairoDrawingCache cache;
  {
    CairoSurface surface(broken, 1120, 776, testing::builtFonts(), cache);
    surface.fillRect({0, 0, 100, 100}, kWhite, 4);
    surface.fillTextureRect({0, 0, 100, 100}, halfAndHalfTile(), 4);
    surface.line({0, 0}, {10, 10}, kWhite, 1);
    surface.text({0, 0, 100, 20}, "Depth", {12, kWhite, false, TextAlign::Left});
    EXPECT_NE(surface.lastStatus(), CAIRO_STATUS_SUCCESS);
  }
  cairo_surface_destroy(broken);
}

TEST(CairoSurface, AZeroSizedViewDrawsNothing) {
  TestCanvas canvas(100, 100);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
  CairoDrawingCache cache;
  {
    CairoSurface surface(target, 0, 0, testing::builtFonts(), cache);
    surface.fillRect({0, 0, 100, 100}, kWhite, 0);
    surface.fillGradientRect({0, 0, 100, 100}, kWhite, kWhite, 2);
    surface.text({0, 0, 100, 20}, "Depth", {12, kWhite, false, TextAlign::Left});
    EXPECT_EQ(surface.lastStatus(), CAIRO_STATUS_INVALID_MATRIX);
  }
  cairo_surface_flush(target);
  const auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(target));
  int painted = 0;
  for (int i = 0; i < 100 * 100; ++i) painted += data[i] != 0;
  EXPECT_EQ(painted, 0);
  cairo_surface_destroy(target);
}

// --- Clipped paints -------------------------------------------------------------------------

// Every kind of operation, with the cases that decide exactness under a clip: cached fills
// (texture, gradients, stretched image), scope-like bars one pixel apart that must not be
// grouped into one path, overlapping lines of several colours, and translucent ink.
void paintClipScene(DrawingSurface& surface, const EditorImage& tile, const EditorImage& picture) {
  surface.fillTextureRect({0, 0, 1120, 776}, tile, 0);
  surface.fillTextureRect({40, 30, 300, 200}, tile, 14);
  surface.fillGradientRect({60, 260, 400, 180}, 0xFF203040, 0xC0A0B0C0, 10);
  surface.fillGradientEllipse({500, 60, 180, 140}, {500, 60}, 0xFFFF8000, {680, 200}, 0x800080FF);
  surface.image(picture, {720, 40, 333, 157});
  for (int i = 0; i < 300; ++i) {
    const float x = 480.0f + 0.8f * float(i);
    surface.line({x, 600 - 40 * std::sin(0.1f * float(i))}, {x, 600 + 30 * std::cos(0.07f * float(i))}, 0xA000FF80, 0.8f);
  }
  for (int i = 0; i < 24; ++i) {
    const float angle = 0.26f * float(i);
    surface.line({900 + 40 * std::cos(angle), 500 + 40 * std::sin(angle)},
                 {900 + 55 * std::cos(angle), 500 + 55 * std::sin(angle)}, i % 3 ? kWhite : 0x80FF0000, 2.5f, i % 2);
  }
  surface.line({100, 700}, {400, 500}, 0x90FFFFFF, 6);
  surface.line({100, 500}, {400, 700}, 0x9000FF00, 6, true);
  const PointF curve[] = {{50, 450}, {200, 380}, {350, 470}, {500, 390}};
  surface.polyline(curve, 0xFFFFE000, 2, true);
  surface.arc({880, 480, 40, 40}, 30, 250, kRed, 3, true);
  surface.fillEllipse({200, 520, 33.3f, 21.7f}, 0x7F3366FF);
  surface.strokeRect({610, 420, 101.5f, 77.25f}, kWhite, 1.5f, 6);
}

struct ClipCase {
  int width, height;
  PixelRect clip;
};

class ClippedPaint : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClippedPaint, PixelsInsideTheClipEqualTheUnclippedPaintAndNoneOutsideChange) {
  const auto [width, height, clip] = GetParam();
  EditorImage tile{5, 3, std::vector<Argb>(15)};
  for (std::size_t i = 0; i < tile.pixels.size(); ++i) tile.pixels[i] = 0xFF000000u | Argb(0x1F3A57u * (i + 1));
  const EditorImage picture{3, 2, {kRed, kBlue, 0x80FFFFFF, 0xFF00FF00, kWhite, 0x40000000}};

  TestCanvas whole(width, height), coldCache(width, height), warmCache(width, height);
  {
    auto surface = whole.surface();
    const PixelRect window{0, 0, width, height};  // as the window's complete paints are
    surface->clipToPixels(std::span<const PixelRect>(&window, 1));
    paintClipScene(*surface, tile, picture);
  }
  {
    auto surface = coldCache.surface();
    surface->clipToPixels(std::span<const PixelRect>(&clip, 1));
    paintClipScene(*surface, tile, picture);
  }
  {
    auto surface = warmCache.surface();
    surface->clipToPixels({});  // draws nothing but fills the cache
    paintClipScene(*surface, tile, picture);
    surface->clipToPixels(std::span<const PixelRect>(&clip, 1));
    paintClipScene(*surface, tile, picture);
  }
  int inside = 0, differing = 0, outsideInk = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool inClip = x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
      for (const TestCanvas* clipped : {&coldCache, &warmCache}) {
        if (!inClip) {
          outsideInk += clipped->pixel(x, y) != kBlack;
        } else {
          ++inside;
          const bool differs = clipped->pixel(x, y) != whole.pixel(x, y);
          if (differs && differing < 6)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << std::hex << clipped->pixel(x, y) << " instead of "
                          << whole.pixel(x, y) << (clipped == &coldCache ? " (cold cache)" : " (warm cache)");
          differing += differs;
        }
      }
    }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(outsideInk, 0);
}

// Bands of whole rows, as the window repaints, cutting through every kind of operation at
// whole and fractional scales. (A clip that also cuts rows short makes Cairo's rasteriser
// round antialiased edges a little differently, which is why the window clips by rows.)
INSTANTIATE_TEST_SUITE_P(CairoSurface, ClippedPaint,
                         ::testing::Values(ClipCase{1120, 776, {0, 23, 1120, 453}},
                                           ClipCase{1120, 776, {0, 580, 1120, 41}},
                                           ClipCase{1400, 970, {0, 311, 1400, 97}},
                                           ClipCase{1400, 970, {0, 487, 1400, 1}},
                                           ClipCase{1680, 1164, {0, 603, 1680, 211}}));

// Lines wait to be stroked together; a new clip must not catch the ones drawn before it.
TEST(CairoSurface, LinesDrawnBeforeAClipAreNotCutByIt) {
  TestCanvas canvas(1120, 776);
  {
    auto surface = canvas.surface();
    surface->line({100, 100}, {300, 100}, kWhite, 4);
    surface->clipToPixels({});
    surface->line({100, 200}, {300, 200}, kWhite, 4);
    const PixelRect left{0, 0, 200, 776};
    surface->clipToPixels(std::span<const PixelRect>(&left, 1));
    surface->line({100, 300}, {300, 300}, kWhite, 4);
  }
  EXPECT_TRUE(near(canvas.pixel(250, 100), kWhite, 0));
  EXPECT_EQ(canvas.inkCount(0, 190, 1120, 210), 0);
  EXPECT_TRUE(near(canvas.pixel(150, 300), kWhite, 0));
  EXPECT_TRUE(near(canvas.pixel(250, 300), kBlack, 0));
}

}  // namespace
}  // namespace zavo::nimbeleditor::cairo
