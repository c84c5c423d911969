// The window's picture repainted only where it changed must equal a complete paint, pixel
// for pixel, whatever changed between two frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorPaint.h"
#include "editor/PaintList.h"
#include "editor/cairo/EditorImageSet.h"
#include "editor/cairo/FramePainter.h"
#include "editor/cairo/OffscreenPicture.h"
#include "editor/cairo/PrivateFonts.h"
#include "editor/EditorTestValues.h"
#include "editor/ScriptedFrames.h"

namespace zavo::nimbeleditor {
namespace {

using namespace nimbellab;

// The fonts are loaded on the first call and then shared by the whole run, so a partial repaint
// and the complete picture it is compared with draw from the same faces.
cairo::PrivateFonts& testFonts() {
  static cairo::PrivateFonts fonts(NIMBEL_BUNDLE_FONT_DIR);
  return fonts;
}

// The set has static storage because inputFor hands out only a view of it, and that view is used
// until the painting is over.
const cairo::EditorImageSet& testImages() {
  static const cairo::EditorImageSet images = cairo::EditorImageSet::make();
  return images;
}

using testing::ScriptedFrame;
using Frame = ScriptedFrame;
using testing::scopeAt;
using testing::withValue;

// The scope arrives as a raw pointer, so each caller keeps the owning pointer from scopeAt in a
// local that outlives the painting.
PaintInput inputFor(const Frame& frame, int width, int height, const nimbelscope::ScopeSnapshot* scope) {
  return testing::inputFor(frame, width, height, scope, testImages().view());
}

// This is the reference picture. Pixels and drawing cache are new on each call, so nothing kept
// from an earlier frame can reach it. Its rows are packed, exactly width words apart.
std::vector<std::uint32_t> completePicture(const Frame& frame, int width, int height) {
  const auto scope = scopeAt(frame.phase, frame.scopeCount);
  PaintInput input = inputFor(frame, width, height, scope.get());
  std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
  cairo::CairoDrawingCache cache;
  cairo::paintIntoPixels(input, width, height, pixels.data(), width, testFonts(), cache);
  return pixels;
}

// Paints one frame through a painter that may already hold the previous one, and returns the
// rectangles it reports as changed. The callback captures locals by reference, so it is valid only
// during this call.
std::vector<PixelRect> paintFrame(cairo::FramePainter& painter, const Frame& frame, int width, int height) {
  const auto scope = scopeAt(frame.phase, frame.scopeCount);
  return painter.paint(width, height, [&](DrawingSurface& surface) {
    PaintInput input = inputFor(frame, width, height, scope.get());
    paintEditor(surface, input);
  });
}

// Pixels that differ, with where they lie and by how much (for the failure message).
struct Difference {
  int count = 0;
  // The edges start inverted, so the first differing pixel sets all four through min and max. They
  // mean nothing while count is 0.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int largestChannelStep = 0;
  std::string describe() const {
    return std::to_string(count) + " pixels differ in x " + std::to_string(left) + ".." + std::to_string(right) +
           ", y " + std::to_string(top) + ".." + std::to_string(bottom) + ", by up to " +
           std::to_string(largestChannelStep);
  }
};

// The expected picture must have the painter's current size, because the loops run over the
// painter's dimensions and index both pictures without a check.
Difference differingPixels(const cairo::FramePainter& painter, const std::vector<std::uint32_t>& expected) {
  Difference d;
  for (int y = 0; y < painter.height(); ++y)
    for (int x = 0; x < painter.width(); ++x) {
      // The two pictures have different row lengths: the painter's rows lie rowWords() apart,
      // which need not be its width, while the expected ones are packed.
      const std::uint32_t got = painter.pixels()[y * painter.rowWords() + x];
      const std::uint32_t want = expected[std::size_t(y * painter.width() + x)];
      if (got == want) continue;
      ++d.count;
      d.left = std::min(d.left, x), d.right = std::max(d.right, x);
      d.top = std::min(d.top, y), d.bottom = std::max(d.bottom, y);
      // Each 8-bit channel is compared by itself, so a carry between channels cannot distort the
      // step. 0xFF102030 against 0xFF102530 differs only at shift 8, 0x20 against 0x25, which
      // gives 5.
      for (int shift = 0; shift < 32; shift += 8)
        d.largestChannelStep =
            std::max(d.largestChannelStep, std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)));
    }
  return d;
}

// One painter lives through all steps of a width, so each partial repaint builds on the pixels
// left by the one before. Comparing after every step names the change that first went wrong.
TEST(FramePainter, PartialRepaintsEqualACompletePaintPixelForPixel) {
  const std::vector<testing::ScriptStep> steps = testing::scriptedSteps();
  for (const int width : {1120, 700, 1680}) {
    // Keeps the 1120 to 776 proportion: width 700 gives height 485, and 1680 gives 1164.
    const int height = int(std::lround(width * 776.0 / 1120.0));
    cairo::CairoDrawingCache cache;
    cairo::FramePainter painter(testFonts(), cache);
    Frame frame = testing::firstScriptedFrame();
    paintFrame(painter, frame, width, height);
    EXPECT_EQ(differingPixels(painter, completePicture(frame, width, height)).count, 0)
        << "first frame at " << width;
    for (const testing::ScriptStep& step : steps) {
      // Changes accumulate, since each step starts from the frame the previous one produced.
      // Reordering the steps therefore tests other frames.
      frame = step.change(frame);
      paintFrame(painter, frame, width, height);
      const Difference d = differingPixels(painter, completePicture(frame, width, height));
      EXPECT_EQ(d.count, 0) << step.what << " at width " << width << ": " << d.describe();
    }
    // Without this count, a painter that repainted everything each time would pass all the pixel
    // comparisons above.
    EXPECT_EQ(painter.completePaints(), 1) << "only the first frame is painted whole";
    EXPECT_GE(painter.levelsDrawn(), 1) << "the frames' unchanging parts were kept as pictures";
  }
}

TEST(FramePainter, AScopeTickRedrawsOnlyTheScopeAndItsReadouts) {
  cairo::CairoDrawingCache cache;
  cairo::FramePainter painter(testFonts(), cache);
  Frame frame = withValue(Frame{}, kMode, 1.0f);
  EXPECT_EQ(paintFrame(painter, frame, 1120, 776).size(), 1u);
  frame.phase += 1;
  const std::vector<PixelRect> changed = paintFrame(painter, frame, 1120, 776);
  // An empty list would have area 0 and pass the limit below without anything having been redrawn.
  ASSERT_FALSE(changed.empty());
  long area = 0;
  // Overlapping rectangles are counted twice, so the sum is never less than the area really
  // covered.
  for (const PixelRect& r : changed) area += long(r.width) * r.height;
  EXPECT_LT(area, 1120L * 776 / 2) << "a scope tick must not repaint most of the window";
  EXPECT_TRUE(paintFrame(painter, frame, 1120, 776).empty()) << "an unchanged frame changes no pixel";
}

TEST(FramePainter, SizeChangeAndForgetRepaintEverything) {
  cairo::CairoDrawingCache cache;
  cairo::FramePainter painter(testFonts(), cache);
  const Frame frame;
  paintFrame(painter, frame, 1120, 776);
  const auto resized = paintFrame(painter, frame, 560, 388);
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0], (PixelRect{0, 0, 560, 388}));
  painter.forget();
  EXPECT_EQ(paintFrame(painter, frame, 560, 388).size(), 1u);
  // The three complete paints are the first frame, the one at the new size and the one after
  // forget(). The zero-sized paint comes after this check and is not part of the count.
  EXPECT_EQ(painter.completePaints(), 3);
  EXPECT_TRUE(painter.paint(0, 0, [](DrawingSurface&) {}).empty()) << "a zero-sized window paints nothing";
}

// The rule partial repaints rest on: an operation drawn under a changed rectangle's clip
// (its rows, widened to every column of the shapes Cairo rasterises there) puts the same
// pixels into the rectangle as under whole rows of the window, which is what a complete
// paint does. Checked operation by operation on the pictures of all three modes, for
// rectangles anywhere.
TEST(FramePainter, AnOperationUnderItsRedrawClipDrawsAsUnderWholeRows) {
  const int width = 1120, height = 776;
  // The fixed seed gives the same rectangles on every run, so a failure can be repeated.
  std::uint32_t seed = 7;
  const auto next = [&seed](int below) {
    seed = seed * 1664525u + 1013904223u;
    // The low 8 bits are dropped because they repeat after short periods in a generator that wraps
    // at a power of two. The result lies in 0 to below - 1.
    return int((seed >> 8) % std::uint32_t(below));
  };
  // The Cairo surface draws straight into this vector without owning it. The vector is declared
  // first so that it is destroyed last, and it must not be resized while the surface exists.
  std::vector<std::uint32_t> pixels(std::size_t(width) * height, 0u);
  const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> picture(
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, width,
                                          height, width * 4),
      cairo_surface_destroy);
  cairo_surface_t* image = picture.get();
  cairo::CairoDrawingCache cache;
  // This painter never paints a frame here; it is only asked for its clips.
  const cairo::FramePainter painter(testFonts(), cache);
  for (const float mode : {0.0f, 1.0f, 2.0f}) {
    Frame frame = withValue(Frame{}, kMode, mode);
    frame = withValue(frame, kPatternEnabled, mode == 2.0f ? 1.0f : 0.0f);
    const auto scope = scopeAt(frame.phase, frame.scopeCount);
    PaintInput input = inputFor(frame, width, height, scope.get());
    PaintList list;
    // The paint list takes the place of a drawing surface, so the editor's drawing is recorded as
    // operations that can be replayed one at a time.
    paintEditor(list, input);
    for (int trial = 0; trial < 40; ++trial) {
      // x is at most 1099 and y at most 765, which leaves at least 21 columns and 11 rows. After
      // the cut at the window's edge a rectangle is thus still at least 10 by 5 pixels and lies
      // inside the picture.
      const int x = next(width - 20), y = next(height - 10);
      const PixelRect rect{x, y, std::min(10 + next(300), width - x), std::min(5 + next(100), height - y)};
      const PixelRect rows{0, rect.y, width, rect.height};
      // Operation bounds are in canvas units, so the pixel rectangle is converted before the two
      // are compared.
      const RectF area = canvasAreaOf(rect, width, height);
      for (std::size_t k = 0; k < list.operations().size(); ++k) {
        if (!meets(list.operations()[k].bounds, area)) continue;
        // The clip is asked for per operation, as it depends on the shapes in the list and not on
        // the rectangle alone.
        const PixelRect clip = painter.clipFor(rect, list, k, width, height);
        std::vector<std::uint32_t> inside[2];
        for (int t = 0; t < 2; ++t) {
          // Only the rectangle's pixels are compared, and only they can change what an
          // operation puts there: they start transparent, the rest of the picture is left.
          for (int row = rect.y; row < rect.y + rect.height; ++row)
            std::fill_n(pixels.begin() + row * width + rect.x, rect.width, 0u);
          {
            cairo::CairoSurface surface(image, width, height, testFonts(), cache);
            // Pass 0 draws under whole rows and pass 1 under the redraw clip; the results land in
            // inside[0] and inside[1].
            surface.clipToPixels(std::span<const PixelRect>(t == 0 ? &rows : &clip, 1));
            // The range is half open, so k to k + 1 replays a single operation.
            list.replay(surface, {}, k, k + 1);
          }
          // Cairo may hold back drawing until a flush, so the pixels are read only after it.
          cairo_surface_flush(image);
          for (int row = rect.y; row < rect.y + rect.height; ++row)
            inside[t].insert(inside[t].end(), pixels.begin() + row * width + rect.x,
                             pixels.begin() + row * width + rect.x + rect.width);
        }
        ASSERT_EQ(inside[0], inside[1]) << "mode " << mode << ", operation " << k << " of kind "
                                        << int(list.operations()[k].kind) << ", rectangle " << rect.x << ","
                                        << rect.y << " " << rect.width << "x" << rect.height;
      }
    }
  }
}

// What partial repaints rest on as well: an operation puts no pixel outside the bounds the
// paint list gives it (texts above all, whose bounds are measured by no face), in every
// mode, at the smallest and the initial size.
TEST(FramePainter, EveryOperationDrawsInsideItsBounds) {
  // Also sets how far out the check looks, since only this band is cleared and examined.
  constexpr int kMargin = 24;  // pixels around the bounds that must stay untouched
  cairo::CairoDrawingCache cache;
  for (const int width : {1120, 560}) {
    const int height = int(std::lround(width * 776.0 / 1120.0));
    std::vector<std::uint32_t> pixels(std::size_t(width) * height, 0u);
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> picture(
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32,
                                            width, height, width * 4),
        cairo_surface_destroy);
    for (const float mode : {0.0f, 1.0f, 2.0f}) {
      // The loop value selects a case here and is not itself the value of kMode: 0 turns on
      // kPatternEnabled, 1 sets kMode to 1, and 2 turns on kLiveDucking with kMode at 0.
      Frame frame = withValue(Frame{}, kMode, mode == 1.0f ? 1.0f : 0.0f);
      frame = withValue(frame, kLiveDucking, mode == 2.0f ? 1.0f : 0.0f);
      frame = withValue(frame, kPatternEnabled, mode == 0.0f ? 1.0f : 0.0f);
      const auto scope = scopeAt(frame.phase, frame.scopeCount);
      PaintInput input = inputFor(frame, width, height, scope.get());
      PaintList list;
      // Canvas units per pixel: 1 at width 1120 and 2 at width 560. It is set before recording so
      // that it applies to every operation in the list.
      list.setPixelSize(1120.0f / float(width));  // as the window's paints
      paintEditor(list, input);
      for (std::size_t k = 0; k < list.operations().size(); ++k) {
        // The covering rectangle already includes one extra pixel on each side, so soft edges next
        // to the bounds count as inside.
        const PixelRect inside = pixelsCovering(list.operations()[k].bounds, width, height);
        const int left = std::max(inside.x - kMargin, 0), top = std::max(inside.y - kMargin, 0);
        const int right = std::min(inside.x + inside.width + kMargin, width);
        const int bottom = std::min(inside.y + inside.height + kMargin, height);
        // Earlier operations drew into the same picture, so the area is cleared first; otherwise
        // their pixels would be blamed on this one.
        for (int row = top; row < bottom; ++row) std::fill(pixels.begin() + row * width + left, pixels.begin() + row * width + right, 0u);
        // The clearing went past Cairo, which has to be told that the memory changed before it
        // draws there again.
        cairo_surface_mark_dirty(picture.get());
        {
          cairo::CairoSurface surface(picture.get(), width, height, testFonts(), cache);
          list.replay(surface, {}, k, k + 1);
        }
        cairo_surface_flush(picture.get());
        for (int row = top; row < bottom; ++row)
          for (int x = left; x < right; ++x) {
            const bool within = x >= inside.x && x < inside.x + inside.width && row >= inside.y &&
                                row < inside.y + inside.height;
            if (!within && pixels[std::size_t(row * width + x)] != 0u) {
              const PaintOperation& op = list.operations()[k];
              // FAIL leaves the test at once, so only the first stray pixel is reported.
              FAIL() << "operation " << k << " of kind " << int(op.kind) << " ('" << op.text << "') drew at " << x
                     << "," << row << " outside " << inside.x << "," << inside.y << " " << inside.width << "x"
                     << inside.height << " at width " << width;
            }
          }
      }
    }
  }
}

TEST(PaintList, ChangedAreasCoverTheOperationsThatDiffer) {
  PaintList a, b;
  for (PaintList* list : {&a, &b}) {
    list->fillRect({0, 0, 1120, 776}, 0xFF000000, 0);
    list->text({100, 100, 50, 20}, "same", TextStyle{});
  }
  // Only the right end of the line differs, at 20 in one list and 30 in the other. The area must
  // span both versions, or the old line's pixels could stay behind when a line gets shorter.
  a.line({10, 10}, {20, 10}, 0xFFFFFFFF, 1.0f);
  b.line({10, 10}, {30, 10}, 0xFFFFFFFF, 1.0f);
  a.fillEllipse({500, 500, 10, 10}, 0xFF00FF00);
  b.fillEllipse({500, 500, 10, 10}, 0xFF00FF00);
  const std::vector<RectF> areas = changedAreas(a, b);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_LE(areas[0].x, 10.0f - 1.0f);
  EXPECT_GE(areas[0].x + areas[0].width, 30.0f + 1.0f);
  EXPECT_LT(areas[0].x + areas[0].width, 100.0f) << "the unchanged text stays out";
  EXPECT_TRUE(changedAreas(a, a).empty());

  // An extra operation in the middle of the list: only it is new.
  PaintList c = a;
  PaintList d;
  d.fillRect({0, 0, 1120, 776}, 0xFF000000, 0);
  d.text({100, 100, 50, 20}, "same", TextStyle{});
  // The insertion moves the line and the ellipse one place down the list. A comparison by position
  // would report them too, but a single area is expected.
  d.strokeRect({700, 300, 40, 40}, 0xFFFFFFFF, 2.0f, 0);
  d.line({10, 10}, {20, 10}, 0xFFFFFFFF, 1.0f);
  d.fillEllipse({500, 500, 10, 10}, 0xFF00FF00);
  const std::vector<RectF> inserted = changedAreas(c, d);
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_NEAR(inserted[0].x, 700.0f - 5.0f, 0.01f);

  // A non-finite coordinate makes an operation count everywhere, never nowhere.
  PaintList e = a, f = a;
  // Comparisons with NaN are false, so ordinary overlap tests could drop such an operation
  // unnoticed. The whole canvas is expected as its area instead.
  f.line({std::nanf(""), 0}, {1, 1}, 0xFFFFFFFF, 1.0f);
  const std::vector<RectF> stray = changedAreas(e, f);
  ASSERT_EQ(stray.size(), 1u);
  EXPECT_EQ(stray[0], (RectF{0, 0, 1120, 776}));
}

TEST(PaintList, PixelsCoveringGrowsByOnePixelAndStaysInTheWindow) {
  EXPECT_EQ(pixelsCovering({10, 10, 20, 20}, 1120, 776), (PixelRect{9, 9, 22, 22}));
  EXPECT_EQ(pixelsCovering({0, 0, 1120, 776}, 560, 388), (PixelRect{0, 0, 560, 388}));
  // At half size 10.2 to 11.2 becomes 5.1 to 5.6, which touches pixel 5 only. One more pixel on
  // each side gives 4 to 7, a width of 3.
  EXPECT_EQ(pixelsCovering({10.2f, 10.2f, 1, 1}, 560, 388), (PixelRect{4, 4, 3, 3}));
  // The way back scales by 2 and does not take off the added pixel, so the area is larger than the
  // one above.
  const RectF back = canvasAreaOf({4, 4, 3, 3}, 560, 388);
  EXPECT_EQ(back, (RectF{8, 8, 6, 6}));
}

}  // namespace
}  // namespace zavo::nimbeleditor
