// The GDI+ drawing surface under Wine or Windows: start-up, the images' native bitmaps
// (logos decoded through a memory stream, textures through locked bits), the surface's
// scale and status, the double-buffered paint, and a picture of each editor state saved as
// PNG for the comparison with the Cairo pictures.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PictureStates.h"
#include "editor/EditorPaint.h"
#include "editor/Layout.h"
#include "editor/Textures.h"
#include "editor/resources/LogoImages.h"
#include "editor/win32/BufferedPaint.h"
#include "editor/win32/GdiplusImages.h"
#include "editor/win32/GdiplusObjects.h"
#include "editor/win32/GdiplusSurface.h"

namespace zavo::nimbeleditor::win32 {
namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// A top-down 32-bit DIB section selected into a memory device context, readable in place.
class PixelTarget {
public:
  PixelTarget(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = topDownPixelsInfo(width, height);
    device_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(device_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    previous_ = SelectObject(device_, bitmap_);
  }
  ~PixelTarget() {
    SelectObject(device_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(device_);
  }
  PixelTarget(const PixelTarget&) = delete;
  PixelTarget& operator=(const PixelTarget&) = delete;

  bool ok() const { return device_ != nullptr && bitmap_ != nullptr && bits_ != nullptr; }
  HDC device() const { return device_; }
  std::uint32_t rgb(int x, int y) const {
    GdiFlush();
    return bits_[std::size_t(y) * std::size_t(width_) + std::size_t(x)] & 0xFFFFFFu;
  }
  // Saves the picture as an opaque PNG through GDI+'s encoder.
  bool savePng(const std::wstring& path) const {
    GdiFlush();
    static const CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    GpBitmap* copy = nullptr;
    if (GdipCreateBitmapFromScan0(width_, height_, width_ * 4, PixelFormat32bppRGB, reinterpret_cast<BYTE*>(bits_),
                                  &copy) != Ok)
      return false;
    const bool saved = GdipSaveImageToFile(copy, path.c_str(), &kPngEncoder, nullptr) == Ok;
    GdipDisposeImage(copy);
    return saved;
  }

private:
  int width_, height_;
  HDC device_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  std::uint32_t* bits_ = nullptr;
};

class GdiplusTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(library.start(), Ok); }
  GdiplusLibrary library;
};

TEST(GdiplusLibraryTest, RefusedStartLeavesNoTokenAndShutdownIsRepeatable) {
  GdiplusLibrary refused;
  EXPECT_NE(refused.start(99), Ok);
  EXPECT_FALSE(refused.running());
  refused.shutdown();

  GdiplusLibrary library;
  ASSERT_EQ(library.start(), Ok);
  EXPECT_TRUE(library.running());
  EXPECT_EQ(library.start(), Ok);  // already running: same token
  library.shutdown();
  library.shutdown();
  EXPECT_FALSE(library.running());
}

TEST_F(GdiplusTest, LogosDecodeThroughAMemoryStreamAndBadBytesLeaveTheLogoMissing) {
  GdiplusImageCache cache;
  EditorImage product, maker;
  ASSERT_TRUE(cache.decode(productLogoPng(), product));
  ASSERT_TRUE(cache.decode(makerLogoPng(), maker));
  EXPECT_EQ(product.width, 856);
  EXPECT_EQ(product.height, 192);
  EXPECT_EQ(maker.width, 1024);
  EXPECT_EQ(maker.height, 294);
  EXPECT_EQ(cache.size(), 2u);
  // The decoded bitmap itself serves the image; no second copy is made.
  GpBitmap* decoded = cache.bitmapFor(product);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(cache.bitmapFor(product), decoded);
  EXPECT_EQ(cache.size(), 2u);

  const auto png = productLogoPng();
  const std::vector<std::uint8_t> truncated(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 3));
  const std::vector<std::uint8_t> garbage(4000, 0x5A);
  std::vector<std::uint8_t> brokenHeader(png.begin(), png.end());
  brokenHeader[1] = 'X';
  for (const auto& bytes : {std::span<const std::uint8_t>{}, std::span<const std::uint8_t>(truncated),
                            std::span<const std::uint8_t>(garbage), std::span<const std::uint8_t>(brokenHeader)}) {
    EditorImage logo = product;
    EXPECT_FALSE(cache.decode(bytes, logo));
    EXPECT_FALSE(logo.valid());
  }
  EXPECT_EQ(cache.size(), 2u);
  cache.release();
  cache.release();
  EXPECT_EQ(cache.size(), 0u);
}

TEST_F(GdiplusTest, TexturesGoThroughLockedBitsUnchanged) {
  for (const EditorImage& texture : {makeGrainTexture50(), makeKnobFaceTexture()}) {
    GpBitmap* bitmap = bitmapFromImage(texture);
    ASSERT_NE(bitmap, nullptr);
    PixelFormat format = 0;
    GdipGetImagePixelFormat(bitmap, &format);
    EXPECT_EQ(format, PixelFormat32bppARGB);
    const EditorImage back = imageFromBitmap(bitmap);
    EXPECT_EQ(back.width, kTextureSize);
    EXPECT_EQ(back.height, kTextureSize);
    EXPECT_EQ(back.pixels, texture.pixels);
    GdipDisposeImage(bitmap);
  }
  EXPECT_EQ(bitmapFromImage(EditorImage{}), nullptr);

  // The cache keeps one copy per image and makes a fresh one for a new image.
  GdiplusImageCache cache;
  EditorImage grain = makeGrainTexture18();
  GpBitmap* first = cache.bitmapFor(grain);
  EXPECT_EQ(cache.bitmapFor(grain), first);
  grain = makeGrainTexture65();
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_NE(cache.bitmapFor(grain), nullptr);
  EXPECT_EQ(cache.size(), 2u);
}

TEST_F(GdiplusTest, SurfaceScalesTheCanvasToThePixels) {
  PixelTarget target(560, 388);
  ASSERT_TRUE(target.ok());
  GdiplusObjects objects;
  {
    GdiplusSurface surface(target.device(), 560, 388, objects);
    ASSERT_TRUE(surface.ready());
    surface.fillRect({0, 0, 1120, 776}, 0xFF000000, 0);
    surface.fillRect({100, 100, 200, 100}, 0xFFFF0000, 0);        // pixels 50..150 x 50..100
    surface.fillRect({600, 400, 200, 200}, 0xFF00FF00, 30);       // rounded
    surface.fillGradientRect({100, 500, 200, 200}, 0xFF0000FF, 0xFF000000, 4);
    surface.line({0, 760}, {1120, 760}, 0xFFFFFFFF, 4);
    EXPECT_EQ(surface.lastStatus(), Ok);
    // Wine may lack the face: then the text is skipped and only its status recorded.
    surface.text({0, 0, 200, 40}, "text", TextStyle{});
    EXPECT_TRUE(surface.lastStatus() == Ok || surface.lastStatus() == FontFamilyNotFound);
  }
  EXPECT_EQ(target.rgb(100, 75), 0xFF0000u);
  EXPECT_EQ(target.rgb(40, 75), 0x000000u);
  EXPECT_EQ(target.rgb(350, 250), 0x00FF00u);
  EXPECT_EQ(target.rgb(301, 201), 0x000000u);  // the rounded corner is cut off
  EXPECT_GE(target.rgb(100, 251) & 0xFFu, 0xF0u);  // the gradient starts at the top colour
  EXPECT_LE(target.rgb(100, 349) & 0xFFu, 0x10u);  // and ends at the bottom colour
  EXPECT_EQ(target.rgb(280, 380), 0xFFFFFFu);
}

// Texts are rastered once and composited after: a repeated text adds no layer, readouts
// that keep changing never hold more than the budget, and every text is still drawn.
TEST_F(GdiplusTest, TextLayersAreReusedAndStayWithinTheirBudget) {
  PixelTarget target(1120, 776);
  ASSERT_TRUE(target.ok());
  GdiplusObjects objects;
  const TextStyle style{20, 0xFFFFFFFF, true, TextAlign::Left, true};
  const RectF box{20, 20, 400, 40};
  {
    GdiplusSurface surface(target.device(), 1120, 776, objects);
    surface.fillRect({0, 0, 1120, 776}, 0xFF000000, 0);
    surface.text(box, "-12.5 dB", style);
    surface.text(box, "-12.5 dB", style);
    EXPECT_EQ(objects.textLayerCount(), 1u);
    for (int value = 0; value < 6000; ++value) surface.text({20, 100, 400, 40}, std::to_string(value) + " dB", style);
    EXPECT_LE(objects.textLayerPixels(), GdiplusObjects::kMostTextLayerPixels);
    EXPECT_LT(objects.textLayerCount(), 6000u);
  }
  int lit = 0;
  for (int y = 100; y < 140; ++y)
    for (int x = 20; x < 200; ++x) lit += target.rgb(x, y) != 0 ? 1 : 0;
  EXPECT_GT(lit, 20);  // the last readout is there
  objects.release();
  EXPECT_EQ(objects.textLayerCount(), 0u);
}

// What the surface rasters itself (plain rectangles, axis-aligned lines, solid polylines,
// the layers of small fills and texts) goes straight into a DIB section's pixels, or through
// a fetched copy on any other bitmap: both give the same pixels.
TEST_F(GdiplusTest, OwnRasteringGivesTheSamePixelsOnAnyBitmap) {
  constexpr int kWidth = 560, kHeight = 388;
  const auto scene = [](DrawingSurface& s) {
    s.fillRect({0, 0, 1120, 776}, 0xFF161916, 0);
    s.fillRect({40.3f, 30.6f, 500, 120.2f}, 0x80A0C0E0, 0);
    for (int i = 0; i < 300; ++i) {
      const float x = 60.0f + 3.1f * float(i);
      s.line({x, 200}, {x, 200.0f + float((i * 37) % 90)}, 0xC881BDD3, 1.0f);
    }
    std::vector<PointF> trace;
    for (int i = 0; i < 512; ++i) trace.push_back({92.0f + 1.9f * float(i), 420.0f + float((i * 53) % 91)});
    s.polyline(trace, 0xFFE6EBDB, 1.7f, false);
    s.fillRect({52, 705, 310, 10}, 0xFF0A0E0B, 1.0f);
    s.fillGradientRect({60, 706, 7.8f, 8}, 0xFFE6EBDB, 0xFF81BDD3, 0.2f);
    s.text({220, 680, 142, 22}, "-12.3 dBFS", TextStyle{13, 0xFFE6EBDB, false, TextAlign::Right, true});
  };
  PixelTarget direct(kWidth, kHeight);
  ASSERT_TRUE(direct.ok());
  GdiplusObjects objects;
  {
    GdiplusSurface surface(direct.device(), kWidth, kHeight, objects);
    scene(surface);
  }
  // A bitmap compatible with the screen, whose pixels the surface cannot reach in place.
  HDC screen = GetDC(nullptr);
  HDC device = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
  ReleaseDC(nullptr, screen);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ previous = SelectObject(device, bitmap);
  {
    GdiplusSurface surface(device, kWidth, kHeight, objects);
    scene(surface);
  }
  SelectObject(device, previous);
  BITMAPINFO info = topDownPixelsInfo(kWidth, kHeight);
  std::vector<std::uint32_t> fetched(std::size_t(kWidth) * kHeight);
  ASSERT_EQ(GetDIBits(device, bitmap, 0, kHeight, fetched.data(), &info, DIB_RGB_COLORS), kHeight);
  DeleteObject(bitmap);
  DeleteDC(device);
  int differing = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      differing += (fetched[std::size_t(y) * kWidth + std::size_t(x)] & 0xFFFFFFu) != direct.rgb(x, y) ? 1 : 0;
  EXPECT_EQ(differing, 0);
  EXPECT_NE(direct.rgb(141, 221), 0x161916u);  // the trace's point 100, at (282, 442) on the canvas
}

TEST_F(GdiplusTest, FailedCallsOnlyRecordTheirStatus) {
  GdiplusObjects objects;
  GdiplusSurface surface(nullptr, 560, 388, objects);  // no device: every call fails
  EXPECT_FALSE(surface.ready());
  EXPECT_NE(surface.lastStatus(), Ok);
  surface.fillRect({0, 0, 10, 10}, 0xFFFFFFFF, 3);
  surface.polyline(std::vector<PointF>{{0, 0}, {5, 5}, {9, 1}}, 0xFFFFFFFF, 1, true);
  surface.image(makeGrainTexture18(), {0, 0, 10, 10});
  surface.text({0, 0, 100, 20}, "x", TextStyle{});
  EXPECT_NE(surface.lastStatus(), Ok);
}

TEST_F(GdiplusTest, BufferedPaintCopiesTheWholePictureInOneStep) {
  PixelTarget target(1120, 776);
  ASSERT_TRUE(target.ok());
  GdiplusObjects objects;
  const BufferedPaintOutcome outcome = paintBuffered(target.device(), 1120, 776, objects, [](DrawingSurface& s) {
    s.fillRect({0, 0, 1120, 776}, 0xFF102030, 0);
    s.fillEllipse({500, 300, 120, 120}, 0xFFFFFF00);
  });
  EXPECT_TRUE(outcome.painted);
  EXPECT_EQ(outcome.lastStatus, Ok);
  EXPECT_EQ(target.rgb(5, 5), 0x102030u);
  EXPECT_EQ(target.rgb(560, 360), 0xFFFF00u);

  EXPECT_FALSE(paintBuffered(nullptr, 1120, 776, objects, [](DrawingSurface&) { FAIL(); }).painted);
  EXPECT_FALSE(paintBuffered(target.device(), 0, 776, objects, [](DrawingSurface&) { FAIL(); }).painted);
}

// Writes pictures/gdiplus-<state>.png for editor_gdiplus_vs_cairo, painted as the view paints.
TEST_F(GdiplusTest, PictureOfEachEditorState) {
  CreateDirectoryA("pictures", nullptr);
  GdiplusObjects objects;
  EditorImage productLogo, makerLogo;
  ASSERT_TRUE(objects.images().decode(productLogoPng(), productLogo));
  ASSERT_TRUE(objects.images().decode(makerLogoPng(), makerLogo));
  const EditorImage grain50 = makeGrainTexture50(), grain18 = makeGrainTexture18(), grain65 = makeGrainTexture65(),
                    knobFace = makeKnobFaceTexture();
  for (const testing::PictureState& state : testing::pictureStates()) {
    SCOPED_TRACE(state.name);
    PaintInput input = testing::pictureInput(state);
    input.images = {&productLogo, &makerLogo, &grain50, &grain18, &grain65, &knobFace};
    PixelTarget target(testing::kPictureWidth, testing::kPictureHeight);
    ASSERT_TRUE(target.ok());
    const BufferedPaintOutcome outcome =
        paintBuffered(target.device(), testing::kPictureWidth, testing::kPictureHeight, objects,
                      [&input](DrawingSurface& surface) { paintEditor(surface, input); });
    EXPECT_TRUE(outcome.painted);
    // A missing face only skips texts (FontFamilyNotFound); nothing else may fail.
    EXPECT_TRUE(outcome.lastStatus == Ok || outcome.lastStatus == FontFamilyNotFound) << outcome.lastStatus;
    EXPECT_EQ(target.rgb(0, 0), palette::canvasFill & 0xFFFFFFu);
    const std::wstring path = L"pictures\\gdiplus-" + std::wstring(state.name.begin(), state.name.end()) + L".png";
    EXPECT_TRUE(target.savePng(path));
  }
}

}  // namespace
}  // namespace zavo::nimbeleditor::win32
