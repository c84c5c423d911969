#pragma once
// Logical canvas positions (1120 x 776) as window pixels, for tests and fuzz targets that play
// the user through the view's pixel events. The view maps a pointer pixel to the logical point
// of its corner, scaled from where the canvas lies in the window; in a canvas drawn smaller
// than the editor one pixel spans many logical units, and a small button may lie wholly
// between two pixels' points: no click reaches it then. Free of any test framework.

#include <cmath>
#include <optional>

#include "editor/DrawingSurface.h"
#include "editor/Layout.h"

namespace nimbeltest {

using namespace zavo::nimbeleditor;

// The pixel nearest to a logical coordinate (which may lie outside the canvas).
inline int canvasPixelX(const PixelRect& canvas, float x) {
  return canvas.x + int(std::lround(x * float(canvas.width) / kCanvasWidth));
}
inline int canvasPixelY(const PixelRect& canvas, float y) {
  return canvas.y + int(std::lround(y * float(canvas.height) / kCanvasHeight));
}

struct WindowPixel {
  int x = 0, y = 0;
};

// Along one axis: the pixel whose logical coordinate, as the view computes it, lies in
// [low, high) nearest to the middle of that span; none when no pixel's does.
inline std::optional<int> pixelWithin(int origin, int extent, float logicalExtent, float low, float high) {
  const float middle = (low + high) / 2.0f;
  const float perPixel = float(extent) / logicalExtent;
  std::optional<int> best;
  float bestDistance = 0.0f;
  for (int p = origin + int(std::floor(low * perPixel)) - 1; p <= origin + int(std::ceil(high * perPixel)) + 1; ++p) {
    const float at = float(p - origin) * logicalExtent / float(extent > 1 ? extent : 1);
    if (at < low || at >= high) continue;
    if (!best || std::abs(at - middle) < bestDistance) {
      best = p;
      bestDistance = std::abs(at - middle);
    }
  }
  return best;
}

// The window pixel a click on `target` must use: the one nearest to its centre among those the
// view maps into it; none when the canvas is drawn so small that no pixel reaches it.
inline std::optional<WindowPixel> pixelInside(const PixelRect& canvas, RectF target) {
  if (canvas.empty()) return std::nullopt;
  const std::optional<int> x = pixelWithin(canvas.x, canvas.width, kCanvasWidth, target.x, target.x + target.width);
  const std::optional<int> y =
      pixelWithin(canvas.y, canvas.height, kCanvasHeight, target.y, target.y + target.height);
  if (!x || !y) return std::nullopt;
  return WindowPixel{*x, *y};
}

}  // namespace nimbeltest
