#include "editor/win32/GdiplusFramePainter.h"

#include <algorithm>
#include <cstring>

#include "editor/win32/GdiplusSurface.h"

namespace zavo::nimbeleditor::win32 {

FrameRedraw::Outcome GdiplusFramePainter::paint(int width, int height, const FrameRedraw::PaintFunction& paint) {
  return redraw_.paint(*this, width, height, paint);
}

void GdiplusFramePainter::release() {
  dropPictures();
  if (device_ != nullptr) DeleteDC(device_);
  device_ = nullptr;
  deviceDefault_ = nullptr;
  redraw_.forget();
}

GdiplusFramePainter::Dib GdiplusFramePainter::makeDib() const {
  Dib dib;
  if (failPictures_ || device_ == nullptr) return dib;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width_;
  info.bmiHeader.biHeight = -height_;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dib.bitmap = CreateDIBSection(device_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  dib.bits = dib.bitmap != nullptr ? static_cast<std::uint32_t*>(bits) : nullptr;
  if (dib.bits == nullptr && dib.bitmap != nullptr) {
    DeleteObject(dib.bitmap);
    dib.bitmap = nullptr;
  }
  return dib;
}

void GdiplusFramePainter::dropPictures() {
  if (device_ != nullptr && anySelected_) SelectObject(device_, deviceDefault_);
  anySelected_ = false;
  for (Dib& dib : pictures_) {
    if (dib.bitmap != nullptr) DeleteObject(dib.bitmap);
    dib = Dib{};
  }
  width_ = height_ = 0;
}

bool GdiplusFramePainter::resize(int width, int height) {
  if (pictures_[0].bitmap != nullptr && width == width_ && height == height_) return true;
  dropPictures();
  if (width <= 0 || height <= 0 || failPictures_) return false;
  if (device_ == nullptr) device_ = CreateCompatibleDC(nullptr);
  if (device_ == nullptr) return false;
  width_ = width;
  height_ = height;
  pictures_[0] = makeDib();
  if (pictures_[0].bitmap == nullptr) {
    width_ = height_ = 0;
    return false;
  }
  return true;
}

bool GdiplusFramePainter::make(Picture picture) {
  Dib& dib = dibOf(picture);
  if (dib.bitmap == nullptr && pictures_[0].bitmap != nullptr) dib = makeDib();
  return dib.bitmap != nullptr;
}

void GdiplusFramePainter::select(Picture picture) {
  HGDIOBJ previous = SelectObject(device_, dibOf(picture).bitmap);
  if (!anySelected_) deviceDefault_ = previous;
  anySelected_ = true;
  selected_ = picture;
}

// A paint starts from black pixels with no alpha, as on a new bitmap.
void GdiplusFramePainter::clear(Picture picture, const PixelRect& rect) {
  Dib& dib = dibOf(picture);
  if (dib.bits == nullptr) return;
  GdiFlush();  // GDI may still be writing the bits
  for (int y = rect.y; y < rect.y + rect.height; ++y)
    std::memset(dib.bits + std::ptrdiff_t(y) * width_ + rect.x, 0, std::size_t(rect.width) * 4);
}

void GdiplusFramePainter::copy(Picture fromPicture, Picture toPicture, const PixelRect& rect) {
  const Dib& from = dibOf(fromPicture);
  Dib& to = dibOf(toPicture);
  if (from.bits == nullptr || to.bits == nullptr) return;
  GdiFlush();
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const std::ptrdiff_t offset = std::ptrdiff_t(y) * width_ + rect.x;
    std::memcpy(to.bits + offset, from.bits + offset, std::size_t(rect.width) * 4);
  }
}

void GdiplusFramePainter::draw(Picture picture, const PixelRect& clip, const PaintList& list,
                               std::span<const RectF> areas, std::size_t first, std::size_t end) {
  if (dibOf(picture).bitmap == nullptr) return;
  select(picture);
  {
    // The graphics object must be gone before the pixels are read or copied.
    GdiplusSurface surface(device_, width_, height_, objects_);
    surface.clipToPixels(clip);
    list.replay(surface, areas, first, end);
  }
  GdiFlush();
}

// GDI+ works out each pixel of a shape alone and leaves out what the clip excludes.
bool GdiplusFramePainter::drawsTheSameUnderAnyClip(const PaintOperation&) const { return true; }

bool GdiplusFramePainter::copyTo(HDC target, const PixelRect& rect, int offsetX, int offsetY) {
  if (!holdsFrame() || target == nullptr) return false;
  const int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
  const int right = std::min(rect.x + rect.width, width_), bottom = std::min(rect.y + rect.height, height_);
  if (right <= left || bottom <= top) return true;
  select(Picture::Window);
  BitBlt(target, left + offsetX, top + offsetY, right - left, bottom - top, device_, left, top, SRCCOPY);
  return true;
}

const std::uint32_t* GdiplusFramePainter::pixels() const {
  if (!holdsFrame()) return nullptr;
  GdiFlush();
  return pictures_[0].bits;
}

int GdiplusFramePainter::gdiObjectsAlive() const {
  int alive = device_ != nullptr ? 1 : 0;
  for (const Dib& dib : pictures_) alive += dib.bitmap != nullptr ? 1 : 0;
  return alive;
}

}  // namespace zavo::nimbeleditor::win32
