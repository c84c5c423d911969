#pragma once
// The drawing surface every editor paint goes through. The layout, the widgets and the
// paint order are written once against this interface; each platform (Cairo on Linux and
// off-screen, GDI+ on Windows, a recorder in tests) carries the operations out.
//
// All geometry is in canvas units (the 1120 x 776 logical canvas); a surface applies the
// world scale to pixels itself. Colours are 32-bit ARGB (alpha in bits 24-31).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zavo::nimbeleditor {

using Argb = std::uint32_t;

constexpr Argb argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (Argb(a) << 24) | (Argb(r) << 16) | (Argb(g) << 8) | Argb(b);
}

struct RectF {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const RectF&, const RectF&) = default;
};

// Whole window pixels: {x, y, width, height}, possibly empty.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PointF {
  float x = 0, y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

// A bitmap the editor draws: the logos (decoded from the module's PNG bytes) and the
// generated textures. Pixels are straight (not premultiplied) ARGB words, row-major, no
// padding. A surface may keep its own native copy keyed by the image's address; the
// pixels of an image never change after it is made.
struct EditorImage {
  int width = 0;
  int height = 0;
  std::vector<Argb> pixels;
  // Nonzero: every image of this identity holds the same pixels (the editor's own images,
  // made anew for every view), so what a surface keeps for one serves all of them.
  std::uint64_t identity = 0;
  bool valid() const {
    return width > 0 && height > 0 && pixels.size() == std::size_t(width) * std::size_t(height);
  }
};

enum class TextAlign : int { Left = 0, Centre = 1, Right = 2 };

struct TextStyle {
  float size = 12;  // em size in canvas units
  Argb colour = 0xFFFFFFFF;
  bool bold = false;
  TextAlign align = TextAlign::Left;
  bool monospaced = false;  // the monospaced face instead of the sans face
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Every operation draws at once, antialiased. A radius greater than 0 uses the rounded
// outline of four corner arcs (radius not limited to half the side); 0 a plain rectangle.
// A missing or invalid image is skipped. Texts are ASCII, one line, vertically centred in
// their rectangle and cut with an ellipsis when they do not fit.
class DrawingSurface {
public:
  virtual ~DrawingSurface() = default;

  virtual void fillRect(RectF rect, Argb colour, float radius) = 0;
  virtual void strokeRect(RectF rect, Argb colour, float penWidth, float radius) = 0;
  // Linear gradient from (x, y) in `top` to (x, y + height) in `bottom`, tiled beyond.
  virtual void fillGradientRect(RectF rect, Argb top, Argb bottom, float radius) = 0;
  // The image repeated as tiles aligned to the canvas origin and scaled with the canvas.
  virtual void fillTextureRect(RectF rect, const EditorImage& image, float radius) = 0;
  // Flat caps unless roundCaps.
  virtual void line(PointF from, PointF to, Argb colour, float width, bool roundCaps = false) = 0;
  virtual void polyline(std::span<const PointF> points, Argb colour, float width, bool dashed) = 0;
  virtual void fillEllipse(RectF bounds, Argb colour) = 0;
  virtual void strokeEllipse(RectF bounds, Argb colour, float penWidth) = 0;
  // The ellipse filled with a linear gradient from `from` in colour `a` to `to` in colour
  // `b`, tiled beyond its ends (the knob's body and cap).
  virtual void fillGradientEllipse(RectF bounds, PointF from, Argb a, PointF to, Argb b) = 0;
  // Angles in degrees, clockwise on screen from the positive x axis.
  virtual void arc(RectF bounds, float startDegrees, float sweepDegrees, Argb colour, float width,
                   bool roundCaps) = 0;
  // The image stretched into the rectangle.
  virtual void image(const EditorImage& image, RectF rect) = 0;
  virtual void text(RectF rect, std::string_view text, const TextStyle& style) = 0;

  // A repaint of part of the editor left operations out here: the lines drawn before and
  // after are no neighbours in the paint (a surface that strokes runs of lines together
  // ends the run).
  virtual void gap() {}
};

}  // namespace zavo::nimbeleditor
