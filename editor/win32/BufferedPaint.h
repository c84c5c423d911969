#pragma once
// The editor's double-buffered paint on Windows: everything is drawn with GDI+ into an
// off-screen bitmap compatible with the target device context, which is then copied to the
// target in one plain copy. The bitmap is made and freed on every paint.

#include <windows.h>

#include <functional>

#include "editor/DrawingSurface.h"
#include "editor/win32/GdiplusObjects.h"

namespace zavo::nimbeleditor::win32 {

struct BufferedPaintOutcome {
  // False when the memory device context or the bitmap could not be made: nothing drawn.
  bool painted = false;
  // The surface's last failed GDI+ status (Ok when none failed).
  GdiplusStatus lastStatus = Gdiplus::Ok;
};

// Draws `draw` scaled to width x height pixels and copies the result to `target` at (x, y).
BufferedPaintOutcome paintBuffered(HDC target, int width, int height, GdiplusObjects& objects,
                                   const std::function<void(DrawingSurface&)>& draw, int x = 0, int y = 0);

}  // namespace zavo::nimbeleditor::win32
