#include "editor/win32/GdiplusFramePainter.h"

#include <algorithm>

#include "editor/win32/GdiplusSurface.h"

namespace zavo::nimbeleditor::win32 {

FrameRedraw::Outcome GdiplusFramePainter::paint(int width, int height, const FrameRedraw::PaintFunction& paint) {
  return redraw_.paint(*this, width, height, paint);
}

void GdiplusFramePainter::release() {
  dropPictures();
  redraw_.forget();
}

// A bitmap compatible with the screen: GDI+ under Wine draws a complete paint into it about
// three times as fast as into a DIB section. The surface fetches the pixels it rasters itself.
GdiplusFramePainter::KeptBitmap GdiplusFramePainter::makePicture() const {
  KeptBitmap made;
  if (failPictures_) return made;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return made;
  made.device = CreateCompatibleDC(screen);
  made.bitmap = made.device != nullptr ? CreateCompatibleBitmap(screen, width_, height_) : nullptr;
  ReleaseDC(nullptr, screen);
  if (made.bitmap == nullptr) {
    dropPicture(made);
    return made;
  }
  made.deviceDefault = SelectObject(made.device, made.bitmap);
  return made;
}

void GdiplusFramePainter::dropPicture(KeptBitmap& picture) {
  if (picture.device != nullptr && picture.deviceDefault != nullptr) SelectObject(picture.device, picture.deviceDefault);
  if (picture.bitmap != nullptr) DeleteObject(picture.bitmap);
  if (picture.device != nullptr) DeleteDC(picture.device);
  picture = KeptBitmap{};
}

void GdiplusFramePainter::dropPictures() {
  for (KeptBitmap& picture : pictures_) dropPicture(picture);
  width_ = height_ = 0;
}

bool GdiplusFramePainter::resize(int width, int height) {
  if (pictures_[0].bitmap != nullptr && width == width_ && height == height_) return true;
  dropPictures();
  if (width <= 0 || height <= 0) return false;
  width_ = width;
  height_ = height;
  pictures_[0] = makePicture();
  if (pictures_[0].bitmap == nullptr) {
    width_ = height_ = 0;
    return false;
  }
  return true;
}

bool GdiplusFramePainter::make(Picture picture) {
  KeptBitmap& made = pictureOf(picture);
  if (made.bitmap == nullptr && pictures_[kWindow].bitmap != nullptr) made = makePicture();
  return made.bitmap != nullptr;
}

void GdiplusFramePainter::drop(Picture picture) {
  if (picture != kWindow) dropPicture(pictureOf(picture));
}

// A paint starts from black pixels, as on a new bitmap.
void GdiplusFramePainter::clear(Picture picture, const PixelRect& rect) {
  const KeptBitmap& target = pictureOf(picture);
  if (target.bitmap != nullptr) PatBlt(target.device, rect.x, rect.y, rect.width, rect.height, BLACKNESS);
}

void GdiplusFramePainter::copy(Picture fromPicture, Picture toPicture, const PixelRect& rect) {
  const KeptBitmap& from = pictureOf(fromPicture);
  const KeptBitmap& to = pictureOf(toPicture);
  if (from.bitmap != nullptr && to.bitmap != nullptr)
    BitBlt(to.device, rect.x, rect.y, rect.width, rect.height, from.device, rect.x, rect.y, SRCCOPY);
}

void GdiplusFramePainter::draw(Picture picture, const PixelRect& clip, const PaintList& list,
                               std::span<const RectF> areas, std::size_t first, std::size_t end) {
  const KeptBitmap& target = pictureOf(picture);
  if (target.bitmap == nullptr) return;
  GdiplusSurface surface(target.device, width_, height_, objects_);
  surface.clipToPixels(clip);
  list.replay(surface, areas, first, end);
}

// GDI+ works out each pixel of a shape alone and leaves out what the clip excludes.
bool GdiplusFramePainter::drawsTheSameUnderAnyClip(const PaintOperation&) const { return true; }

bool GdiplusFramePainter::copyTo(HDC target, const PixelRect& rect, int offsetX, int offsetY) {
  if (!holdsFrame() || target == nullptr) return false;
  const int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
  const int right = std::min(rect.x + rect.width, width_), bottom = std::min(rect.y + rect.height, height_);
  if (right <= left || bottom <= top) return true;
  BitBlt(target, left + offsetX, top + offsetY, right - left, bottom - top, pictures_[0].device, left, top, SRCCOPY);
  return true;
}

std::vector<std::uint32_t> GdiplusFramePainter::pixels() const {
  std::vector<std::uint32_t> words;
  if (!holdsFrame()) return words;
  BITMAPINFO info = topDownPixelsInfo(width_, height_);
  words.resize(std::size_t(width_) * std::size_t(height_));
  // GetDIBits wants the bitmap out of every device context.
  const KeptBitmap& window = pictures_[0];
  SelectObject(window.device, window.deviceDefault);
  const int rows = GetDIBits(window.device, window.bitmap, 0, UINT(height_), words.data(), &info, DIB_RGB_COLORS);
  SelectObject(window.device, window.bitmap);
  if (rows != height_) words.clear();
  for (std::uint32_t& word : words) word &= 0xFFFFFFu;
  return words;
}

int GdiplusFramePainter::gdiObjectsAlive() const {
  int alive = 0;
  for (const KeptBitmap& picture : pictures_) alive += (picture.device != nullptr ? 1 : 0) + (picture.bitmap != nullptr ? 1 : 0);
  return alive;
}

}  // namespace zavo::nimbeleditor::win32
