#include "editor/cairo/FramePainter.h"

#include <cstring>
#include <utility>

namespace zavo::nimbeleditor::cairo {

FramePainter::~FramePainter() { dropPictures(); }

void FramePainter::dropPictures() {
  for (cairo_surface_t*& surface : surfaces_) {
    if (surface != nullptr) cairo_surface_destroy(surface);
    surface = nullptr;
  }
  width_ = height_ = 0;
}

std::vector<PixelRect> FramePainter::paint(int width, int height, const PaintFunction& paint) {
  return redraw_.paint(*this, width, height, paint).changed;
}

PixelRect FramePainter::clipFor(const PixelRect& rect, const PaintList& list, std::size_t first, int width,
                                int height) const {
  return FrameRedraw::clipFor(rect, list, first, width, height, *this);
}

bool FramePainter::resize(int width, int height) {
  if (surfaces_[kWindow] != nullptr && width == width_ && height == height_) return true;
  dropPictures();
  if (width <= 0 || height <= 0) return false;
  surfaces_[kWindow] = newImage(width, height);
  if (surfaces_[kWindow] == nullptr) return false;
  freshWindow_ = true;
  width_ = width;
  height_ = height;
  return true;
}

bool FramePainter::make(Picture picture) {
  cairo_surface_t*& surface = surfaces_[picture];
  if (surface == nullptr && surfaces_[kWindow] != nullptr) surface = newImage(width_, height_);
  return surface != nullptr;
}

void FramePainter::drop(Picture picture) {
  if (picture == kWindow || surfaces_[picture] == nullptr) return;
  cairo_surface_destroy(surfaces_[picture]);
  surfaces_[picture] = nullptr;
}

// A paint starts from transparent pixels, as on a new image.
void FramePainter::clear(Picture picture, const PixelRect& rect) {
  cairo_surface_t* surface = surfaces_[picture];
  if (surface == nullptr) return;
  if (picture == kWindow && std::exchange(freshWindow_, false)) return;  // a new picture is transparent
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = rect.y; y < rect.y + rect.height; ++y)
    std::memset(data + std::ptrdiff_t(y) * stride + std::ptrdiff_t(rect.x) * 4, 0, std::size_t(rect.width) * 4);
  cairo_surface_mark_dirty(surface);
}

void FramePainter::copy(Picture fromPicture, Picture toPicture, const PixelRect& rect) {
  cairo_surface_t* from = surfaces_[fromPicture];
  cairo_surface_t* to = surfaces_[toPicture];
  if (from == nullptr || to == nullptr) return;
  if (toPicture == kWindow) freshWindow_ = false;
  cairo_surface_flush(from);
  cairo_surface_flush(to);
  const int stride = cairo_image_surface_get_stride(to);
  const unsigned char* source = cairo_image_surface_get_data(from);
  unsigned char* target = cairo_image_surface_get_data(to);
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const std::ptrdiff_t offset = std::ptrdiff_t(y) * stride + std::ptrdiff_t(rect.x) * 4;
    std::memcpy(target + offset, source + offset, std::size_t(rect.width) * 4);
  }
  cairo_surface_mark_dirty(to);
}

void FramePainter::draw(Picture picture, const PixelRect& clip, const PaintList& list, std::span<const RectF> areas,
                        std::size_t first, std::size_t end) {
  cairo_surface_t* target = surfaces_[picture];
  if (target == nullptr) return;
  if (picture == kWindow) freshWindow_ = false;
  if (fonts_ == nullptr) fonts_ = &findFonts_();
  {
    CairoSurface surface(target, width_, height_, *fonts_, images_);
    surface.clipToPixels(std::span<const PixelRect>(&clip, 1));
    list.replay(surface, areas, first, end);
  }
  cairo_surface_flush(target);
}

bool FramePainter::drawsTheSameUnderAnyClip(const PaintOperation& op) const {
  return CairoSurface::drawsTheSameUnderAnyClip(op);
}

const std::uint32_t* FramePainter::pixels() const {
  if (surfaces_[kWindow] == nullptr || !redraw_.holdsFrame()) return nullptr;
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surfaces_[kWindow]));
}

std::uint32_t* FramePainter::mutablePixels() {
  if (surfaces_[kWindow] == nullptr) return nullptr;
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surfaces_[kWindow]));
}

int FramePainter::rowWords() const {
  return surfaces_[kWindow] != nullptr ? cairo_image_surface_get_stride(surfaces_[kWindow]) / 4 : 0;
}

}  // namespace zavo::nimbeleditor::cairo
