#pragma once
// The drawing surface on GDI+ (flat API): the editor's paint on Windows. One surface serves
// one paint on one device context. The fonts, families, string formats, solid brushes, pens
// and textures come from the window's GdiplusObjects, which keeps them from paint to paint;
// paths and gradient brushes depend on the one operation and are made and deleted inside
// it. A failing call only records its status and the operation goes on.
//
// Plain rectangles, horizontal and vertical lines, solid polylines and the layers of small
// fills and texts are rastered by the surface itself, straight into the pixels of a device
// whose bitmap is a 32-bit top-down DIB section (fetched and put back otherwise). The GDI+
// graphics is made with the first operation that needs it: a repaint of a live scope needs
// none.

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/DrawingSurface.h"
#include "editor/PaintList.h"
#include "editor/PixelBlend.h"
#include "editor/win32/GdiplusObjects.h"

namespace zavo::nimbeleditor::win32 {

class GdiplusObjects;

class GdiplusSurface final : public DrawingSurface {
public:
  // Draws on `device`, scaled from the 1120 x 776 canvas to widthPixels x heightPixels,
  // with the objects (and the native bitmaps of the images) `objects` keeps.
  GdiplusSurface(HDC device, int widthPixels, int heightPixels, GdiplusObjects& objects);
  ~GdiplusSurface() override;
  GdiplusSurface(const GdiplusSurface&) = delete;
  GdiplusSurface& operator=(const GdiplusSurface&) = delete;

  void fillRect(RectF rect, Argb colour, float radius) override;
  void strokeRect(RectF rect, Argb colour, float penWidth, float radius) override;
  void fillGradientRect(RectF rect, Argb top, Argb bottom, float radius) override;
  void fillTextureRect(RectF rect, const EditorImage& image, float radius) override;
  void line(PointF from, PointF to, Argb colour, float width, bool roundCaps = false) override;
  void polyline(std::span<const PointF> points, Argb colour, float width, bool dashed) override;
  void fillEllipse(RectF bounds, Argb colour) override;
  void strokeEllipse(RectF bounds, Argb colour, float penWidth) override;
  void fillGradientEllipse(RectF bounds, PointF from, Argb a, PointF to, Argb b) override;
  void arc(RectF bounds, float startDegrees, float sweepDegrees, Argb colour, float width, bool roundCaps) override;
  void image(const EditorImage& image, RectF rect) override;
  void text(RectF rect, std::string_view text, const TextStyle& style) override;
  void gap() override;

  // From now on only the pixels inside `rect` (device pixels) change.
  void clipToPixels(const PixelRect& rect);

  // Draws what still waits, then gives the status of the last failed GDI+ call (Ok while
  // none failed). Nothing reads it during the paint; drawing always continues.
  Gdiplus::GpStatus lastStatus() {
    flushLines();
    return lastStatus_;
  }
  // Whether the surface can draw: it has a device (or a graphics) that GDI+ accepted.
  bool ready() const { return usable_; }

private:
  // A surface on a layer's bitmap: the canvas scale, then shifted so that the layer's top
  // left pixel is (0, 0). Takes the graphics over.
  GdiplusSurface(Gdiplus::GpGraphics* graphics, float scaleX, float scaleY, int offsetX, int offsetY,
                 GdiplusObjects& objects);
  // Fills of at most this many device pixels go through layers; texts up to a long line.
  static constexpr std::int64_t kLargestLayerPixels = 64 * 64;
  static constexpr std::int64_t kLargestTextLayerPixels = 1024 * 96;
  PixelRect grownByOnePixel(RectF rect) const;
  template <class Key, class Fill>
  bool drawThroughLayer(const Key& key, PixelRect bounds, std::int64_t largestPixels, Fill fill);
  template <class Fill>
  bool rasterLayer(PixelRect bounds, Fill fill, GdiplusObjects::Layer& layer);
  void compositeLayer(const GdiplusObjects::Layer& layer);

  void record(Gdiplus::GpStatus status) {
    if (status != Gdiplus::Ok) lastStatus_ = status;
  }
  // The rounded outline of four corner arcs, or null when the path could not be made.
  Gdiplus::GpPath* roundedOutline(RectF rect, float radius);
  Gdiplus::GpLineGradient* lineGradient(PointF from, Argb a, PointF to, Argb b);
  void fillWithBrush(Gdiplus::GpBrush* brush, RectF rect, float radius);
  void deletePath(Gdiplus::GpPath* path);
  void flushLines();  // everything of lines that waits
  void flushRun();
  void addAxisAlignedLine(PointF from, PointF to, Argb colour, float width);
  void addAxisAlignedBox(const DeviceBox& box, Argb colour);
  void addPolyline(std::span<const PointF> points, Argb colour, float width);
  void takePixelWorkRoom();
  void giveBackPixelWorkRoom();
  void addPixelWork(PixelRect touched);
  void flushPixelWork();
  // The graphics, made (with the surface's settings and clip) when first asked for; null
  // when GDI+ cannot make it.
  Gdiplus::GpGraphics* graphics();
  void applyClip();
  // Where the surface writes pixels itself.
  struct PixelAccess {
    std::uint32_t* pixels = nullptr;
    int rowWords = 0;
    int originX = 0, originY = 0;  // the device pixel at pixels[0]
    bool fetched = false;          // a copy in the scratch bitmap, to be put back
  };
  bool rastersPixels() const { return directPixels_ != nullptr || device_ != nullptr; }
  PixelAccess beginPixels(const PixelRect& area);
  void endPixels(const PixelAccess& access, const PixelRect& area);
  void findDirectPixels();
  void deleteBrush(Gdiplus::GpBrush* brush);
  void drawString(RectF rect, std::string_view text, const TextStyle& style);
  GdiplusObjects::TextLayerKey textLayerKey(RectF rect, std::string_view text, const TextStyle& style) const;

  Gdiplus::GpGraphics* graphics_ = nullptr;
  bool usable_ = true;
  GdiplusObjects& objects_;
  HDC device_;
  std::uint32_t* directPixels_ = nullptr;  // the device's DIB section, when it is one
  int directRowWords_ = 0;
  int widthPixels_, heightPixels_;
  PixelRect clip_;  // device pixels
  float scaleX_ = 1, scaleY_ = 1;
  Gdiplus::GpStatus lastStatus_ = Gdiplus::Ok;
  // Boxes (plain rectangles, horizontal and vertical butt-capped lines) and polylines waiting
  // to be rastered here, in order, in the room taken from the objects (and given back).
  std::vector<PixelWork> pixelWork_;
  std::vector<DevicePoint> workPoints_;
  PixelRect pixelWorkBounds_;  // of the work's touched pixels
  std::int64_t pixelWorkArea_ = 0;
  // The run of lines waiting to be drawn together: their ends, two points a line.
  std::vector<Gdiplus::GpPointF> run_;
  Argb runColour_ = 0;
  float runWidth_ = 0;
  bool runRoundCaps_ = false;
  // Reused from operation to operation.
  std::vector<Gdiplus::GpPointF> native_;
  std::wstring wide_;
};

}  // namespace zavo::nimbeleditor::win32
