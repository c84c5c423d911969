// The window's picture on GDI+ under Wine or Windows: repainted only where it changed it must
// equal a complete paint pixel for pixel through the scripted frames (the same script as on
// Cairo); every operation draws inside the bounds the paint list gives it; the texts are
// drawn in some face when the editor's own are missing; and every GDI and GDI+ object the
// paints made goes with release.

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/EditorPaint.h"
#include "editor/Layout.h"
#include "editor/PaintList.h"
#include "editor/ScriptedFrames.h"
#include "editor/Textures.h"
#include "editor/resources/LogoImages.h"
#include "editor/win32/GdiplusFramePainter.h"
#include "editor/win32/GdiplusImages.h"
#include "editor/win32/GdiplusObjects.h"
#include "editor/win32/GdiplusSurface.h"

namespace zavo::nimbeleditor::win32 {
namespace {

using namespace nimbellab;
using testing::ScriptedFrame;

class GdiplusFrameTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(library.start(), Gdiplus::Ok);
    GdiplusObjects decoder;
    decoder.images().decode(productLogoPng(), productLogo);
    decoder.images().decode(makerLogoPng(), makerLogo);
    grain50 = makeGrainTexture50(), grain18 = makeGrainTexture18(), grain65 = makeGrainTexture65();
    knobFace = makeKnobFaceTexture();
  }
  EditorImages images() const { return {&productLogo, &makerLogo, &grain50, &grain18, &grain65, &knobFace}; }

  std::vector<std::uint32_t> paintFrame(GdiplusFramePainter& painter, const ScriptedFrame& frame, int width,
                                        int height, bool complete) {
    const auto scope = testing::scopeAt(frame.phase, frame.scopeCount);
    if (complete) painter.forget();
    const FrameRedraw::Outcome outcome = painter.paint(width, height, [&](DrawingSurface& surface) {
      PaintInput input = testing::inputFor(frame, width, height, scope.get(), images());
      paintEditor(surface, input);
    });
    EXPECT_TRUE(outcome.drawn);
    return painter.pixels();
  }

  GdiplusLibrary library;
  EditorImage productLogo, makerLogo, grain50, grain18, grain65, knobFace;
};

// Where two pictures differ (for the failure message).
std::string difference(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& want, int width) {
  int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (got[i] == want[i]) continue;
    ++count;
    const int x = int(i % std::size_t(width)), y = int(i / std::size_t(width));
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  }
  return std::to_string(count) + " pixels differ in x " + std::to_string(left) + ".." + std::to_string(right) +
         ", y " + std::to_string(top) + ".." + std::to_string(bottom);
}

TEST_F(GdiplusFrameTest, PartialRepaintsEqualACompletePaintPixelForPixel) {
  const std::vector<testing::ScriptStep> steps = testing::scriptedSteps(10);
  for (const int width : {1120, 700}) {
    const int height = int(std::lround(width * 776.0 / 1120.0));
    GdiplusObjects objects, completeObjects;
    GdiplusFramePainter painter(objects), complete(completeObjects);
    ScriptedFrame frame = testing::firstScriptedFrame();
    paintFrame(painter, frame, width, height, false);
    for (const testing::ScriptStep& step : steps) {
      frame = step.change(frame);
      const std::vector<std::uint32_t> partial = paintFrame(painter, frame, width, height, false);
      const std::vector<std::uint32_t> whole = paintFrame(complete, frame, width, height, true);
      ASSERT_EQ(partial.size(), std::size_t(width) * std::size_t(height));
      EXPECT_TRUE(partial == whole) << step.what << " at width " << width << ": " << difference(partial, whole, width);
    }
    EXPECT_EQ(painter.completePaints(), 1) << "only the first frame is painted whole";
    EXPECT_GE(painter.levelsDrawn(), 1) << "the frames' unchanging parts were kept as pictures";
  }
}

// A picture of the window's size drawn through one device context, read back a part at a
// time.
class ScreenPicture {
public:
  ScreenPicture(int width, int height) : width_(width) {
    HDC screen = GetDC(nullptr);
    device_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    previous_ = SelectObject(device_, bitmap_);
  }
  ~ScreenPicture() {
    SelectObject(device_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(device_);
  }
  ScreenPicture(const ScreenPicture&) = delete;
  ScreenPicture& operator=(const ScreenPicture&) = delete;
  HDC device() const { return device_; }
  // The pixels of `rect` (0x00RRGGBB, row by row).
  std::vector<std::uint32_t> read(const PixelRect& rect) const {
    BITMAPINFO info = topDownPixelsInfo(rect.width, rect.height);
    void* bits = nullptr;
    HDC copy = CreateCompatibleDC(device_);
    HBITMAP section = CreateDIBSection(copy, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ before = SelectObject(copy, section);
    BitBlt(copy, 0, 0, rect.width, rect.height, device_, rect.x, rect.y, SRCCOPY);
    GdiFlush();
    std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                      static_cast<const std::uint32_t*>(bits) + std::size_t(rect.width) * rect.height);
    SelectObject(copy, before);
    DeleteObject(section);
    DeleteDC(copy);
    for (std::uint32_t& p : pixels) p &= 0xFFFFFFu;
    return pixels;
  }

private:
  int width_;
  HDC device_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// What partial repaints rest on: an operation puts no pixel outside the bounds the paint list
// gives it (texts above all, whose bounds are measured by no face).
TEST_F(GdiplusFrameTest, EveryOperationDrawsInsideItsBounds) {
  constexpr int kMargin = 16, width = 1120, height = 776;
  ScreenPicture target(width, height);
  GdiplusObjects objects;
  for (const float mode : {0.0f, 1.0f, 2.0f}) {
    ScriptedFrame frame = testing::withValue(ScriptedFrame{}, kMode, mode == 1.0f ? 1.0f : 0.0f);
    frame = testing::withValue(frame, kLiveDucking, mode == 2.0f ? 1.0f : 0.0f);
    frame = testing::withValue(frame, kPatternEnabled, mode == 0.0f ? 1.0f : 0.0f);
    const auto scope = testing::scopeAt(frame.phase, frame.scopeCount);
    PaintInput input = testing::inputFor(frame, width, height, scope.get(), images());
    PaintList list;
    list.setPixelSize(1120.0f / float(width));  // as the window's paints
    paintEditor(list, input);
    for (std::size_t k = 0; k < list.operations().size(); ++k) {
      const PixelRect inside = pixelsCovering(list.operations()[k].bounds, width, height);
      const PixelRect around = intersection(
          {inside.x - kMargin, inside.y - kMargin, inside.width + 2 * kMargin, inside.height + 2 * kMargin},
          {0, 0, width, height});
      PatBlt(target.device(), around.x, around.y, around.width, around.height, BLACKNESS);
      {
        GdiplusSurface surface(target.device(), width, height, objects);
        list.replay(surface, {}, k, k + 1);
      }
      const std::vector<std::uint32_t> pixels = target.read(around);
      for (int y = 0; y < around.height; ++y)
        for (int x = 0; x < around.width; ++x) {
          const int px = around.x + x, py = around.y + y;
          const bool within = px >= inside.x && px < inside.x + inside.width && py >= inside.y &&
                              py < inside.y + inside.height;
          if (within || pixels[std::size_t(y * around.width + x)] == 0u) continue;
          const PaintOperation& op = list.operations()[k];
          FAIL() << "operation " << k << " of kind " << int(op.kind) << " ('" << op.text << "') drew at " << px << ","
                 << py << " outside " << inside.x << "," << inside.y << " " << inside.width << "x" << inside.height;
        }
    }
  }
}

// Draws everything but texts.
class WithoutTexts final : public DrawingSurface {
public:
  explicit WithoutTexts(DrawingSurface& to) : to_(to) {}
  void fillRect(RectF r, Argb c, float radius) override { to_.fillRect(r, c, radius); }
  void strokeRect(RectF r, Argb c, float w, float radius) override { to_.strokeRect(r, c, w, radius); }
  void fillGradientRect(RectF r, Argb t, Argb b, float radius) override { to_.fillGradientRect(r, t, b, radius); }
  void fillTextureRect(RectF r, const EditorImage& i, float radius) override { to_.fillTextureRect(r, i, radius); }
  void line(PointF a, PointF b, Argb c, float w, bool round) override { to_.line(a, b, c, w, round); }
  void polyline(std::span<const PointF> p, Argb c, float w, bool dashed) override { to_.polyline(p, c, w, dashed); }
  void fillEllipse(RectF r, Argb c) override { to_.fillEllipse(r, c); }
  void strokeEllipse(RectF r, Argb c, float w) override { to_.strokeEllipse(r, c, w); }
  void fillGradientEllipse(RectF r, PointF f, Argb a, PointF t, Argb b) override {
    to_.fillGradientEllipse(r, f, a, t, b);
  }
  void arc(RectF r, float s, float w, Argb c, float width, bool round) override { to_.arc(r, s, w, c, width, round); }
  void image(const EditorImage& i, RectF r) override { to_.image(i, r); }
  void text(RectF, std::string_view, const TextStyle&) override {}
  void gap() override { to_.gap(); }

private:
  DrawingSurface& to_;
};

// A Windows installation (or a Wine prefix) without the editor's two faces: the texts come
// in GDI+'s generic faces, or any face installed, never not at all.
TEST_F(GdiplusFrameTest, MissingFacesFallBackSoEveryTextIsDrawn) {
  constexpr int width = 1120, height = 776;
  GdiplusObjects objects;
  objects.setFaceNames({L"No Such Face Anywhere", L"No Such Monospace Either"});
  ASSERT_NE(objects.family(false), nullptr);
  ASSERT_NE(objects.family(true), nullptr);
  const ScriptedFrame frame = testing::firstScriptedFrame();
  const auto scope = testing::scopeAt(frame.phase, frame.scopeCount);
  ScreenPicture withTexts(width, height), withoutTexts(width, height);
  for (ScreenPicture* target : {&withTexts, &withoutTexts}) {
    PaintInput input = testing::inputFor(frame, width, height, scope.get(), images());
    GdiplusSurface surface(target->device(), width, height, objects);
    WithoutTexts filtered(surface);
    paintEditor(target == &withTexts ? static_cast<DrawingSurface&>(surface) : filtered, input);
  }
  const ControlSpec depth = [&] {
    for (const ControlSpec& control : buildControlList(frame.values, 1))
      if (control.paramIndex == kDepth) return control;
    return ControlSpec{};
  }();
  struct Place {
    const char* what;
    RectF area;
  };
  const Place places[] = {{"the preset box", layout::presetBox},
                          {"the depth value box", depth.valueBox},
                          {"the meter readout", {1000, 678, 90, 24}}};
  for (const Place& place : places) {
    const PixelRect pixels = pixelsCovering(place.area, width, height);
    const std::vector<std::uint32_t> a = withTexts.read(pixels), b = withoutTexts.read(pixels);
    int textPixels = 0;
    for (std::size_t i = 0; i < a.size(); ++i) textPixels += a[i] != b[i] ? 1 : 0;
    EXPECT_GT(textPixels, 20) << place.what << " shows no text";
  }
}

// The objects a window's paints keep (fonts, brushes, pens, textures, pictures) all go with
// release; objects made for one operation go with it.
TEST_F(GdiplusFrameTest, EveryObjectThePaintsMadeIsReleased) {
  GdiplusObjects objects;
  {
    GdiplusFramePainter painter(objects);
    ScriptedFrame frame = testing::firstScriptedFrame();
    for (int i = 0; i < 12; ++i) {
      paintFrame(painter, frame, 1120, 776, false);
      frame.phase += 2;
    }
    EXPECT_GT(objects.objectsAlive(), 0u);
    EXPECT_GT(painter.gdiObjectsAlive(), 0);
    painter.release();
    EXPECT_EQ(painter.gdiObjectsAlive(), 0);
  }
  objects.release();
  EXPECT_EQ(objects.objectsAlive(), 0u) << objects.objectsMade() << " made, " << objects.objectsDeleted() << " deleted";
  EXPECT_EQ(objects.gdiObjectsAlive(), 0);
  EXPECT_EQ(objects.images().size(), 0u);
}

// A picture that cannot be made: the painter says so and draws nothing (the window then draws
// complete frames directly), and leaves nothing behind.
TEST_F(GdiplusFrameTest, APictureThatCannotBeMadeDrawsNothing) {
  GdiplusObjects objects;
  GdiplusFramePainter painter(objects);
  painter.failPicturesForTest(true);
  const FrameRedraw::Outcome outcome =
      painter.paint(1120, 776, [&](DrawingSurface&) { ADD_FAILURE() << "painted without a picture"; });
  EXPECT_FALSE(outcome.drawn);
  EXPECT_TRUE(painter.pixels().empty());
  EXPECT_EQ(painter.gdiObjectsAlive(), 0);
  painter.failPicturesForTest(false);
  EXPECT_EQ(paintFrame(painter, testing::firstScriptedFrame(), 1120, 776, false).size(), 1120u * 776u);
}

}  // namespace
}  // namespace zavo::nimbeleditor::win32
