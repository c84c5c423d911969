#include "editor/win32/BufferedPaint.h"

#include "editor/win32/GdiplusSurface.h"

namespace zavo::nimbeleditor::win32 {

BufferedPaintOutcome paintBuffered(HDC target, int width, int height, GdiplusObjects& objects,
                                   const std::function<void(DrawingSurface&)>& draw, int x, int y) {
  BufferedPaintOutcome outcome;
  if (target == nullptr || width <= 0 || height <= 0) return outcome;
  HDC memory = CreateCompatibleDC(target);
  if (memory == nullptr) return outcome;
  HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
  if (bitmap == nullptr) {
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
