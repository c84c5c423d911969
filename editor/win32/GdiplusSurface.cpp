#include "editor/win32/GdiplusSurface.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/Layout.h"
#include "editor/PixelBlend.h"
#include "editor/win32/GdiplusObjects.h"

namespace zavo::nimbeleditor::win32 {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// Greyscale antialiasing: ClearType needs the pixels behind the text, which a text's layer
// (transparent until composited) does not have; the window's own texts look the same.
constexpr TextRenderingHint kTextRendering = TextRenderingHintAntiAliasGridFit;

void widen(std::string_view text, std::wstring& wide) {
  wide.clear();
  for (char c : text) wide.push_back(wchar_t(static_cast<unsigned char>(c)));
}

// The part of a layer that is not transparent: a readout's layer is its whole box, its
// digits a small part of it, and the layers kept are bounded by their pixels.
template <class RowOf>
PixelRect inkOf(RowOf rowOf, int width, int height) {
  int left = width, right = 0, top = height, bottom = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = rowOf(y);
    int x = 0;
    while (x < width && row[x] == 0) ++x;
    if (x == width) continue;
    int end = width;
    while (row[end - 1] == 0) --end;
    left = std::min(left, x), right = std::max(right, end);
    top = std::min(top, y), bottom = y + 1;
  }
  return right > left ? PixelRect{left, top, right - left, bottom - top} : PixelRect{};
}

}  // namespace

GdiplusSurface::GdiplusSurface(HDC device, int widthPixels, int heightPixels, GdiplusObjects& objects)
    : objects_(objects), device_(device), widthPixels_(widthPixels), heightPixels_(heightPixels),
      clip_{0, 0, widthPixels, heightPixels} {
  takePixelWorkRoom();
  scaleX_ = float(widthPixels) / layout::canvas.width;
  scaleY_ = float(heightPixels) / layout::canvas.height;
  if (device == nullptr) {
    usable_ = false;
    record(InvalidParameter);
    return;
  }
  findDirectPixels();
}

// A device whose bitmap is a 32-bit top-down DIB section covering the picture lends its
// pixels: what the surface rasters itself goes straight there.
void GdiplusSurface::findDirectPixels() {
  HGDIOBJ bitmap = GetCurrentObject(device_, OBJ_BITMAP);
  DIBSECTION section{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof section, &section) != int(sizeof section)) return;
  const BITMAP& b = section.dsBm;
  if (b.bmBits == nullptr || b.bmBitsPixel != 32 || section.dsBmih.biHeight >= 0 || b.bmWidth < widthPixels_ ||
      b.bmHeight < heightPixels_ || b.bmWidthBytes % 4 != 0)
    return;
  directPixels_ = static_cast<std::uint32_t*>(b.bmBits);
  directRowWords_ = b.bmWidthBytes / 4;
}

GpGraphics* GdiplusSurface::graphics() {
  if (graphics_ != nullptr || !usable_ || device_ == nullptr) return graphics_;
  record(GdipCreateFromHDC(device_, &graphics_));
  if (graphics_ == nullptr) {
    usable_ = false;
    return nullptr;
  }
  record(GdipSetSmoothingMode(graphics_, SmoothingModeAntiAlias));
  record(GdipSetTextRenderingHint(graphics_, kTextRendering));
  record(GdipSetInterpolationMode(graphics_, InterpolationModeHighQualityBicubic));
  applyClip();
  return graphics_;
}

GdiplusSurface::GdiplusSurface(GpGraphics* graphics, float scaleX, float scaleY, int offsetX, int offsetY,
                               GdiplusObjects& objects)
    : graphics_(graphics), objects_(objects), device_(nullptr), widthPixels_(0), heightPixels_(0), clip_{},
      scaleX_(scaleX), scaleY_(scaleY) {
  takePixelWorkRoom();
  record(GdipSetSmoothingMode(graphics_, SmoothingModeAntiAlias));
  record(GdipSetTextRenderingHint(graphics_, kTextRendering));
  record(GdipSetInterpolationMode(graphics_, InterpolationModeHighQualityBicubic));
  record(GdipScaleWorldTransform(graphics_, scaleX_, scaleY_, MatrixOrderPrepend));
  record(GdipTranslateWorldTransform(graphics_, float(offsetX), float(offsetY), MatrixOrderAppend));
}

void GdiplusSurface::clipToPixels(const PixelRect& rect) {
  flushLines();
  clip_ = rect;
  if (graphics_ != nullptr) applyClip();
}

// The clip is set in device pixels (without the canvas scale) and kept there by GDI+.
void GdiplusSurface::applyClip() {
  record(GdipResetWorldTransform(graphics_));
  record(GdipSetClipRectI(graphics_, clip_.x, clip_.y, clip_.width, clip_.height, CombineModeReplace));
  record(GdipScaleWorldTransform(graphics_, scaleX_, scaleY_, MatrixOrderPrepend));
}

GdiplusSurface::~GdiplusSurface() {
  flushLines();
  if (graphics_ != nullptr) GdipDeleteGraphics(graphics_);
  giveBackPixelWorkRoom();
}

// A surface made while another lives (a layer's) takes an empty room, and gives it back.
void GdiplusSurface::takePixelWorkRoom() {
  PixelWorkRoom& room = objects_.pixelWorkRoom();
  pixelWork_.swap(room.work);
  workPoints_.swap(room.points);
  pixelWork_.clear();
  workPoints_.clear();
}

void GdiplusSurface::giveBackPixelWorkRoom() {
  PixelWorkRoom& room = objects_.pixelWorkRoom();
  if (pixelWork_.capacity() >= room.work.capacity()) pixelWork_.swap(room.work);
  if (workPoints_.capacity() >= room.points.capacity()) workPoints_.swap(room.points);
}

// Each call into GDI+ costs far more than the pixels of a short line (most of all under
// Wine, where a live scope's 1,500 bars took half a second one by one): a run of lines of
// one colour, width and cap goes to GDI+ as one path of separate figures. Where two of them
// share pixels these are covered once, not twice; a repaint of a part draws the same runs
// (a left-out operation ends a run, and a kept beginning of the frames never ends inside
// one), so its pixels stay those of a complete paint.
void GdiplusSurface::flushRun() {
  if (run_.empty()) return;
  GpGraphics* on = graphics();
  GpPen* pen = on != nullptr ? objects_.pen(runColour_, runWidth_, runRoundCaps_, false) : nullptr;
  if (pen != nullptr && run_.size() == 2) {
    record(GdipDrawLine(on, pen, run_[0].X, run_[0].Y, run_[1].X, run_[1].Y));
  } else if (pen != nullptr) {
    GpPath* path = nullptr;
    record(GdipCreatePath(FillModeAlternate, &path));
    if (path != nullptr) {
      objects_.countMade();
      for (std::size_t i = 0; i + 1 < run_.size(); i += 2) {
        record(GdipStartPathFigure(path));
        record(GdipAddPathLine(path, run_[i].X, run_[i].Y, run_[i + 1].X, run_[i + 1].Y));
      }
      record(GdipDrawPath(on, pen, path));
      deletePath(path);
    }
  }
  run_.clear();
}

void GdiplusSurface::deletePath(GpPath* path) {
  GdipDeletePath(path);
  objects_.countDeleted();
}

void GdiplusSurface::deleteBrush(GpBrush* brush) {
  GdipDeleteBrush(brush);
  objects_.countDeleted();
}

GpPath* GdiplusSurface::roundedOutline(RectF rect, float radius) {
  GpPath* path = nullptr;
  record(GdipCreatePath(FillModeAlternate, &path));
  if (path == nullptr) return nullptr;
  objects_.countMade();
  const float d = 2 * radius;
  const float right = rect.x + rect.width - d;
  const float bottom = rect.y + rect.height - d;
  record(GdipAddPathArc(path, rect.x, rect.y, d, d, 180, 90));
  record(GdipAddPathArc(path, right, rect.y, d, d, 270, 90));
  record(GdipAddPathArc(path, right, bottom, d, d, 0, 90));
  record(GdipAddPathArc(path, rect.x, bottom, d, d, 90, 90));
  record(GdipClosePathFigure(path));
  return path;
}

void GdiplusSurface::fillWithBrush(GpBrush* brush, RectF rect, float radius) {
  GpGraphics* on = graphics();
  if (brush == nullptr || on == nullptr) return;
  if (radius > 0) {
    if (GpPath* path = roundedOutline(rect, radius)) {
      record(GdipFillPath(on, brush, path));
      deletePath(path);
    }
  } else {
    record(GdipFillRectangle(on, brush, rect.x, rect.y, rect.width, rect.height));
  }
}

// A plain rectangle is rastered here like an axis-aligned line: the scope's and the meters'
// backgrounds change in every frame, and GDI+ (under Wine above all) fills them slowly.
// Small rounded ones (the meters' tracks, the feed's dot) go through layers.
void GdiplusSurface::fillRect(RectF rect, Argb colour, float radius) {
  if (radius <= 0 && rastersPixels()) {
    flushRun();
    if (const std::optional<DeviceBox> box = rectangleBox(rect, scaleX_, scaleY_, widthPixels_, heightPixels_))
      addAxisAlignedBox(*box, colour);
    return;
  }
  flushLines();
  const auto fill = [&](GdiplusSurface& on) { on.fillWithBrush(on.objects_.solidBrush(colour), rect, radius); };
  const GdiplusObjects::LayerKey key{double(rect.x), double(rect.y), double(rect.width), double(rect.height),
                                     double(radius),  double(colour), double(colour),    double(scaleX_),
                                     double(scaleY_), 2.0};
  if (radius <= 0 || !drawThroughLayer(key, grownByOnePixel(rect), kLargestLayerPixels, fill)) fill(*this);
}

// A plain rectangle's outline is four boxes side by side, rastered here: the scope's lanes
// are outlined, and GDI+ (under Wine) takes as long for the whole outline as the lane is
// large, however small the part being redrawn.
void GdiplusSurface::strokeRect(RectF rect, Argb colour, float penWidth, float radius) {
  if (radius <= 0 && rastersPixels() && usable_ && penWidth > 0 && std::isfinite(penWidth) && rect.width >= 0 &&
      rect.height >= 0) {
    flushRun();
    const float half = penWidth / 2, x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    const auto add = [&](RectF box) {
      if (const std::optional<DeviceBox> b = rectangleBox(box, scaleX_, scaleY_, widthPixels_, heightPixels_))
        addAxisAlignedBox(*b, colour);
    };
    if (w <= penWidth || h <= penWidth) {
      add({x - half, y - half, w + penWidth, h + penWidth});  // the pen covers the inside too
      return;
    }
    add({x - half, y - half, w + penWidth, penWidth});
    add({x - half, y + h - half, w + penWidth, penWidth});
    add({x - half, y + half, penWidth, h - penWidth});
    add({x + w - half, y + half, penWidth, h - penWidth});
    return;
  }
  flushLines();
  GpGraphics* on = graphics();
  GpPen* pen = on != nullptr ? objects_.pen(colour, penWidth, false, false) : nullptr;
  if (pen == nullptr) return;
  if (radius > 0) {
    if (GpPath* path = roundedOutline(rect, radius)) {
      record(GdipDrawPath(on, pen, path));
      deletePath(path);
    }
  } else {
    record(GdipDrawRectangle(on, pen, rect.x, rect.y, rect.width, rect.height));
  }
}

// Gradient brushes depend on where they are drawn: made for the one fill.
GpLineGradient* GdiplusSurface::lineGradient(PointF from, Argb a, PointF to, Argb b) {
  const GpPointF start{from.x, from.y};
  const GpPointF end{to.x, to.y};
  GpLineGradient* brush = nullptr;
  record(GdipCreateLineBrush(&start, &end, a, b, WrapModeTile, &brush));
  if (brush != nullptr) objects_.countMade();
  return brush;
}

void GdiplusSurface::fillGradientRect(RectF rect, Argb top, Argb bottom, float radius) {
  flushLines();
  const auto fill = [&](GdiplusSurface& on) {
    GpLineGradient* brush = on.lineGradient({rect.x, rect.y}, top, {rect.x, rect.y + rect.height}, bottom);
    if (brush == nullptr) return;
    on.fillWithBrush(brush, rect, radius);
    on.deleteBrush(brush);
  };
  const GdiplusObjects::LayerKey key{double(rect.x), double(rect.y), double(rect.width), double(rect.height),
                                     double(radius),  double(top),    double(bottom),     double(scaleX_),
                                     double(scaleY_), 1.0};
  if (!drawThroughLayer(key, grownByOnePixel(rect), kLargestLayerPixels, fill)) fill(*this);
}

// The device pixels a shape within `rect` may touch: the rectangle and a pixel around it.
PixelRect GdiplusSurface::grownByOnePixel(RectF rect) const {
  const double left = std::floor(double(rect.x) * scaleX_) - 1.0, top = std::floor(double(rect.y) * scaleY_) - 1.0;
  const double right = std::ceil(double(rect.x + rect.width) * scaleX_) + 1.0;
  const double bottom = std::ceil(double(rect.y + rect.height) * scaleY_) + 1.0;
  if (!(right > left && bottom > top) || right - left > 1e5 || bottom - top > 1e5) return {};
  return {int(left), int(top), int(right - left), int(bottom - top)};
}

// Small fills go through layers: rastered once by GDI+ into a transparent bitmap at the
// same device position (so its pixels are those it would draw there), then composited.
template <class Key, class Fill>
bool GdiplusSurface::drawThroughLayer(const Key& key, PixelRect bounds, std::int64_t largestPixels, Fill fill) {
  if (!usable_ || !rastersPixels() || bounds.empty() || std::int64_t(bounds.width) * bounds.height > largestPixels)
    return false;
  const GdiplusObjects::Layer* layer = objects_.findLayer(key);
  if (layer == nullptr) {
    GdiplusObjects::Layer made;
    if (!rasterLayer(bounds, fill, made)) return false;
    layer = objects_.storeLayer(key, std::move(made));
  }
  compositeLayer(*layer);
  return true;
}

template <class Fill>
bool GdiplusSurface::rasterLayer(PixelRect bounds, Fill fill, GdiplusObjects::Layer& layer) {
  GpBitmap* bitmap = nullptr;
  if (GdipCreateBitmapFromScan0(bounds.width, bounds.height, 0, PixelFormat32bppPARGB, nullptr, &bitmap) != Ok)
    return false;
  GpGraphics* graphics = nullptr;
  bool made = GdipGetImageGraphicsContext(bitmap, &graphics) == Ok;
  if (made) {
    GdiplusSurface on(graphics, scaleX_, scaleY_, -bounds.x, -bounds.y, objects_);
    fill(on);
  }  // the surface deletes the graphics
  const GpRect whole{0, 0, bounds.width, bounds.height};
  BitmapData locked{};
  made = made && GdipBitmapLockBits(bitmap, &whole, ImageLockModeRead, PixelFormat32bppPARGB, &locked) == Ok;
  if (made) {
    const auto rowOf = [&](int y) {
      return reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(locked.Scan0) +
                                                    std::ptrdiff_t(y) * locked.Stride);
    };
    const PixelRect ink = inkOf(rowOf, bounds.width, bounds.height);
    layer = GdiplusObjects::Layer{bounds.x + ink.x, bounds.y + ink.y, ink.width, ink.height, {}};
    layer.pixels.resize(std::size_t(ink.width) * std::size_t(ink.height));
    for (int y = 0; y < ink.height; ++y)
      std::memcpy(layer.pixels.data() + std::size_t(y) * std::size_t(ink.width), rowOf(ink.y + y) + ink.x,
                  std::size_t(ink.width) * 4);
    GdipBitmapUnlockBits(bitmap, &locked);
  }
  GdipDisposeImage(bitmap);
  return made;
}

// The layer over the target's pixels inside the clip.
void GdiplusSurface::compositeLayer(const GdiplusObjects::Layer& layer) {
  const PixelRect area = intersection(intersection({layer.x, layer.y, layer.width, layer.height}, clip_),
                                      {0, 0, widthPixels_, heightPixels_});
  if (area.empty()) return;
  const PixelAccess access = beginPixels(area);
  if (access.pixels == nullptr) return;
  compositeOver(access.pixels + std::ptrdiff_t(area.y - access.originY) * access.rowWords + (area.x - access.originX),
                access.rowWords,
                layer.pixels.data() + std::ptrdiff_t(area.y - layer.y) * layer.width + (area.x - layer.x), layer.width,
                area.width, area.height);
  endPixels(access, area);
}

// The pixels of `area` for the surface to write: those of the device's DIB section, or a
// copy in the scratch bitmap. Whatever GDI+ and GDI still hold back is drawn first.
GdiplusSurface::PixelAccess GdiplusSurface::beginPixels(const PixelRect& area) {
  if (graphics_ != nullptr) GdipFlush(graphics_, FlushIntentionSync);
  if (directPixels_ != nullptr) {
    GdiFlush();
    return {directPixels_, directRowWords_, 0, 0, false};
  }
  if (device_ == nullptr) return {};
  const GdiplusObjects::PixelScratch scratch = objects_.pixelScratch(area.width, area.height);
  if (scratch.device == nullptr) return {};
  BitBlt(scratch.device, 0, 0, area.width, area.height, device_, area.x, area.y, SRCCOPY);
  GdiFlush();
  return {scratch.pixels, scratch.rowWords, area.x, area.y, true};
}

void GdiplusSurface::endPixels(const PixelAccess& access, const PixelRect& area) {
  if (access.fetched)
    BitBlt(device_, area.x, area.y, area.width, area.height, objects_.pixelScratch(area.width, area.height).device, 0,
           0, SRCCOPY);
}

void GdiplusSurface::fillTextureRect(RectF rect, const EditorImage& image, float radius) {
  flushLines();
  if (!image.valid()) return;
  // The brush's tiles start at the world origin, so they follow the canvas and its scale.
  fillWithBrush(objects_.texture(image), rect, radius);
}

void GdiplusSurface::line(PointF from, PointF to, Argb colour, float width, bool roundCaps) {
  if (!usable_) return;
  if (!roundCaps && rastersPixels() && (from.x == to.x || from.y == to.y) && std::isfinite(from.x) &&
      std::isfinite(from.y) && std::isfinite(to.x) && std::isfinite(to.y) && std::isfinite(width)) {
    addAxisAlignedLine(from, to, colour, width);
    return;
  }
  flushPixelWork();
  if (!run_.empty() && (colour != runColour_ || width != runWidth_ || roundCaps != runRoundCaps_)) flushLines();
  runColour_ = colour, runWidth_ = width, runRoundCaps_ = roundCaps;
  run_.push_back(GpPointF{from.x, from.y});
  run_.push_back(GpPointF{to.x, to.y});
}

void GdiplusSurface::gap() { flushLines(); }

void GdiplusSurface::flushLines() {
  flushPixelWork();
  flushRun();
}

// A butt-capped horizontal or vertical line covers a plain rectangle: rastered here, with
// the exact share of every pixel it covers (as on the Cairo surface), it costs a small part
// of a stroke through GDI+, which matters for the hundreds of bars of a live scope. Boxes and
// polylines wait until another operation comes, then are rastered in turn over the pixels
// of all of them.
void GdiplusSurface::addAxisAlignedLine(PointF from, PointF to, Argb colour, float width) {
  flushRun();
  const std::optional<DeviceBox> box = axisAlignedLineBox(from, to, width, scaleX_, scaleY_, widthPixels_, heightPixels_);
  if (box) addAxisAlignedBox(*box, colour);
}

void GdiplusSurface::addAxisAlignedBox(const DeviceBox& box, Argb colour) {
  const PixelRect touched = intersection(intersection(box.touched(), clip_), {0, 0, widthPixels_, heightPixels_});
  if (touched.empty()) return;
  addPixelWork(touched);
  pixelWork_.push_back({touched, colour, box});
}

// Boxes far apart are not fetched as one: the pixels between them would be copied for nothing.
void GdiplusSurface::addPixelWork(PixelRect touched) {
  const auto area = [](const PixelRect& r) { return std::int64_t(r.width) * r.height; };
  if (!pixelWork_.empty() && directPixels_ == nullptr &&
      area(united(pixelWorkBounds_, touched)) > 4 * (pixelWorkArea_ + area(touched)))
    flushPixelWork();
  pixelWorkBounds_ = pixelWork_.empty() ? touched : united(pixelWorkBounds_, touched);
  pixelWorkArea_ += area(touched);
}

// A solid polyline is rastered here too: a live scope's line of 512 points is one of the
// costliest calls of a frame through GDI+.
void GdiplusSurface::addPolyline(std::span<const PointF> points, Argb colour, float width) {
  flushRun();
  const std::size_t first = workPoints_.size();
  for (const PointF& p : points) workPoints_.push_back({double(p.x) * scaleX_, double(p.y) * scaleY_});
  const std::span<const DevicePoint> device(workPoints_.data() + first, points.size());
  // The pen's width is in canvas units: scaled like the line's thickness across x and y.
  const double deviceWidth = double(width) * std::sqrt(double(scaleX_) * double(scaleY_));
  const PixelRect touched = intersection(intersection(PolylineRaster::touched(device, deviceWidth), clip_),
                                         {0, 0, widthPixels_, heightPixels_});
  if (touched.empty()) {
    workPoints_.resize(first);
    return;
  }
  addPixelWork(touched);
  PixelWork work{touched, colour, {}, first, points.size(), deviceWidth};
  pixelWork_.push_back(work);
}

void GdiplusSurface::flushPixelWork() {
  if (pixelWork_.empty()) return;
  const PixelAccess access = beginPixels(pixelWorkBounds_);
  if (access.pixels != nullptr) {
    const double dx = access.originX, dy = access.originY;
    for (DevicePoint& p : workPoints_) p = {p.x - dx, p.y - dy};
    for (const PixelWork& work : pixelWork_) {
      const PixelRect area{work.touched.x - access.originX, work.touched.y - access.originY, work.touched.width,
                           work.touched.height};
      if (work.points > 0) {
        const std::span<const DevicePoint> points(workPoints_.data() + work.firstPoint, work.points);
        objects_.polylineRaster().blend(access.pixels, access.rowWords, area, points, work.width, work.colour);
      } else {
        const DeviceBox box{work.box.left - dx, work.box.right - dx, work.box.top - dy, work.box.bottom - dy};
        blendBox(access.pixels, access.rowWords, area, box, work.colour);
      }
    }
    endPixels(access, pixelWorkBounds_);
  }
  pixelWork_.clear();
  workPoints_.clear();
  pixelWorkArea_ = 0;
}

void GdiplusSurface::polyline(std::span<const PointF> points, Argb colour, float width, bool dashed) {
  if (!dashed && usable_ && rastersPixels()) {
    addPolyline(points, colour, width);
    return;
  }
  flushLines();
  if (points.size() < 2) return;
  GpGraphics* on = graphics();
  GpPen* pen = on != nullptr ? objects_.pen(colour, width, false, dashed) : nullptr;
  if (pen == nullptr) return;
  native_.clear();
  for (const PointF& p : points) native_.push_back(GpPointF{p.x, p.y});
  record(GdipDrawLines(on, pen, native_.data(), INT(native_.size())));
}

void GdiplusSurface::fillEllipse(RectF bounds, Argb colour) {
  flushLines();
  GpGraphics* on = graphics();
  GpSolidFill* brush = on != nullptr ? objects_.solidBrush(colour) : nullptr;
  if (brush == nullptr) return;
  record(GdipFillEllipse(on, brush, bounds.x, bounds.y, bounds.width, bounds.height));
}

void GdiplusSurface::strokeEllipse(RectF bounds, Argb colour, float penWidth) {
  flushLines();
  GpGraphics* on = graphics();
  GpPen* pen = on != nullptr ? objects_.pen(colour, penWidth, false, false) : nullptr;
  if (pen == nullptr) return;
  record(GdipDrawEllipse(on, pen, bounds.x, bounds.y, bounds.width, bounds.height));
}

void GdiplusSurface::fillGradientEllipse(RectF bounds, PointF from, Argb a, PointF to, Argb b) {
  flushLines();
  GpGraphics* on = graphics();
  if (on == nullptr) return;
  GpLineGradient* brush = lineGradient(from, a, to, b);
  if (brush == nullptr) return;
  record(GdipFillEllipse(on, brush, bounds.x, bounds.y, bounds.width, bounds.height));
  deleteBrush(brush);
}

void GdiplusSurface::arc(RectF bounds, float startDegrees, float sweepDegrees, Argb colour, float width,
                         bool roundCaps) {
  flushLines();
  GpGraphics* on = graphics();
  GpPen* pen = on != nullptr ? objects_.pen(colour, width, roundCaps, false) : nullptr;
  if (pen == nullptr) return;
  record(GdipDrawArc(on, pen, bounds.x, bounds.y, bounds.width, bounds.height, startDegrees, sweepDegrees));
}

void GdiplusSurface::image(const EditorImage& image, RectF rect) {
  flushLines();
  if (!image.valid()) return;
  GpGraphics* on = graphics();
  GpBitmap* bitmap = on != nullptr ? objects_.images().bitmapFor(image) : nullptr;
  if (bitmap == nullptr) return;
  record(GdipDrawImageRect(on, bitmap, rect.x, rect.y, rect.width, rect.height));
}

// A text is clipped to its box (the format does not ask otherwise), so its layer is the box.
void GdiplusSurface::text(RectF rect, std::string_view text, const TextStyle& style) {
  flushLines();
  if (text.empty()) return;
  const auto draw = [&](GdiplusSurface& on) { on.drawString(rect, text, style); };
  if (!drawThroughLayer(textLayerKey(rect, text, style), grownByOnePixel(rect), kLargestTextLayerPixels, draw))
    draw(*this);
}

GdiplusObjects::TextLayerKey GdiplusSurface::textLayerKey(RectF rect, std::string_view text,
                                                          const TextStyle& style) const {
  const std::array<float, 9> where{rect.x, rect.y, rect.width, rect.height, style.size, scaleX_, scaleY_,
                                   float(style.align), float(int(style.bold) + 2 * int(style.monospaced))};
  GdiplusObjects::TextLayerKey key(text);
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(where.data()), sizeof where);
  key.append(reinterpret_cast<const char*>(&style.colour), sizeof style.colour);
  return key;
}

void GdiplusSurface::drawString(RectF rect, std::string_view text, const TextStyle& style) {
  GpGraphics* on = graphics();
  if (on == nullptr) return;
  GpFont* font = objects_.font(style.monospaced, style.size, style.bold);
  GpSolidFill* brush = objects_.solidBrush(style.colour);
  GpStringFormat* format = objects_.format(style.align);
  if (font == nullptr || brush == nullptr || format == nullptr) return;
  widen(text, wide_);
  const Gdiplus::RectF layout{rect.x, rect.y, rect.width, rect.height};
  record(GdipDrawString(on, wide_.c_str(), INT(wide_.size()), font, &layout, format, brush));
}

}  // namespace zavo::nimbeleditor::win32
