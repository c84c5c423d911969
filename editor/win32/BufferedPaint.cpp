#include "editor/win32/BufferedPaint.h"

#include "editor/win32/GdiplusImages.h"
#include "editor/win32/GdiplusSurface.h"

namespace zavo::nimbeleditor::win32 {

BufferedPaintOutcome paintBuffered(HDC target, int width, int height, GdiplusObjects& objects,
                                   const std::function<void(DrawingSurface&)>& draw, int x, int y) {
  BufferedPaintOutcome outcome;
  if (target == nullptr || width <= 0 || height <= 0) return outcome;
  HDC memory = CreateCompatibleDC(target);
  if (memory == nullptr) return outcome;
  BITMAPINFO info = topDownPixelsInfo(width, height);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    DeleteDC(memory);
    return outcome;
  }
  HGDIOBJ previous = SelectObject(memory, bitmap);
  {
    // The graphics object must be gone before the bitmap is copied.
    GdiplusSurface surface(memory, width, height, objects);
    draw(surface);
    outcome.lastStatus = surface.lastStatus();
  }
  BitBlt(target, x, y, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  outcome.painted = true;
  return outcome;
}

}  // namespace zavo::nimbeleditor::win32
