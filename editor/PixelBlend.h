#pragma once
// Axis-aligned butt-capped lines and filled rectangles rastered straight into 32-bit pixels (premultiplied ARGB
// words, or an opaque picture's words whose top byte is ignored): each pixel weighted by how
// much of it the line's rectangle covers, in steps of 1/255. Far cheaper than stroking through
// a drawing library for the hundreds of bars of a live scope, and the same on every surface.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "editor/DrawingSurface.h"

namespace zavo::nimbeleditor {

// A rectangle in device pixels, in fractions of a pixel.
struct DeviceBox {
  double left = 0, right = 0, top = 0, bottom = 0;
  // The whole pixels it touches.
  PixelRect touched() const;
};

// What a butt-capped horizontal or vertical line covers on a picture of pixelsWidth x
// pixelsHeight pixels scaled by (scaleX, scaleY) from the canvas, kept a pixel beyond the
// picture so that far-off lines stay in range. Nothing for a line of no length.
std::optional<DeviceBox> axisAlignedLineBox(PointF from, PointF to, float width, double scaleX, double scaleY,
                                            int pixelsWidth, int pixelsHeight);

// What a filled rectangle covers, likewise; nothing for an empty or non-finite one.
std::optional<DeviceBox> rectangleBox(RectF rect, double scaleX, double scaleY, int pixelsWidth, int pixelsHeight);

// Blends a solid colour over the pixels of `area` (of a picture whose rows are rowWords
// words apart, starting at `pixels`), each weighted by how much of it `box` covers.
void blendBox(std::uint32_t* pixels, int rowWords, PixelRect area, const DeviceBox& box, Argb colour);

// A point in device pixels.
struct DevicePoint {
  double x = 0, y = 0;
};

// A solid polyline `width` pixels wide: butt caps at its two ends, round joins between its
// segments. Each pixel is weighted by how far its centre lies from the line (whole within
// half the width less half a pixel, fading out over one pixel beyond), the nearest segment
// deciding, so pixels where segments meet are covered once. A pixel's weight depends on the
// line alone, never on `area`: a repaint of part of it gives the pixels of a complete one.
// Segments with a coordinate that is not finite are left out.
class PolylineRaster {
public:
  // The whole pixels the line may touch; empty when it covers nothing.
  static PixelRect touched(std::span<const DevicePoint> points, double width);
  // Blends the line in `colour` over the pixels of `area` (see blendBox).
  void blend(std::uint32_t* pixels, int rowWords, PixelRect area, std::span<const DevicePoint> points, double width,
             Argb colour);

private:
  std::vector<std::uint8_t> cover_;  // the weights of `area`, kept from line to line
};

// Puts premultiplied ARGB pixels (width x height, srcRowWords apart) over the pixels at
// `target` (targetRowWords apart): each channel becomes source + target x (1 - source alpha).
void compositeOver(std::uint32_t* target, int targetRowWords, const std::uint32_t* source, int sourceRowWords,
                   int width, int height);

// The pixels common to both rectangles (possibly empty).
PixelRect intersection(PixelRect a, PixelRect b);
// The smallest rectangle around both.
PixelRect united(PixelRect a, PixelRect b);

}  // namespace zavo::nimbeleditor
