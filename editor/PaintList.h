#pragma once
// A paint kept as a list of drawing operations, so that a window repaints only where the
// picture changed. The editor paints into a PaintList (nothing is drawn); comparing the list
// with the previous frame's gives the areas whose pixels may differ; replaying the
// operations that touch those areas onto a surface clipped to them gives, inside them, the
// very pixels a complete paint gives, at the cost of the changed parts only.
//
// Every operation knows a bounding rectangle on the canvas that holds all pixels it can
// touch (pens, joins, antialiasing and text overhang included), so an operation outside all
// changed areas cannot alter them and is skipped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "editor/DrawingSurface.h"

namespace zavo::nimbeleditor {

// What an operation is besides its points and text: plain values, reset at once when the
// operation's room is reused.
struct PaintOperationShape {
  enum class Kind : int {
    FillRect, StrokeRect, FillGradientRect, FillTextureRect, Line, Polyline, FillEllipse, StrokeEllipse,
    FillGradientEllipse, Arc, Image, Text
  };
  Kind kind = Kind::FillRect;
  RectF rect{};                // rectangle, bounds or text box
  PointF from{}, to{};         // line ends, gradient ends
  Argb colour = 0, colour2 = 0;
  float width = 0, radius = 0;  // pen width; corner radius (start angle for arcs)
  float sweep = 0;              // arcs
  bool flag = false;            // round caps, or dashed
  const EditorImage* image = nullptr;
  TextStyle style{};
  RectF bounds{};  // every canvas pixel the operation may touch

  friend bool operator==(const PaintOperationShape&, const PaintOperationShape&) = default;
};

struct PaintOperation : PaintOperationShape {
  std::vector<PointF> points;
  std::string text;

  friend bool operator==(const PaintOperation&, const PaintOperation&) = default;
};

class PaintList final : public DrawingSurface {
public:
  void clear() { size_ = 0; }
  // The size of a window pixel in canvas units (the larger of the two axes): the bounds of
  // later operations reach as far beyond their shapes as antialiasing does there. Until
  // set, the smallest window's pixels count.
  void setPixelSize(float canvasUnits);
  std::span<const PaintOperation> operations() const { return {operations_.data(), size_}; }
  void swap(PaintList& other) noexcept {
    operations_.swap(other.operations_);
    std::swap(size_, other.size_);
  }

  // Draws every operation of [first, end) whose bounds meet one of `areas` (all of them
  // when `areas` is empty), in order.
  void replay(DrawingSurface& surface, std::span<const RectF> areas = {}, std::size_t first = 0,
              std::size_t end = SIZE_MAX) const;

  void fillRect(RectF rect, Argb colour, float radius) override;
  void strokeRect(RectF rect, Argb colour, float penWidth, float radius) override;
  void fillGradientRect(RectF rect, Argb top, Argb bottom, float radius) override;
  void fillTextureRect(RectF rect, const EditorImage& image, float radius) override;
  void line(PointF from, PointF to, Argb colour, float width, bool roundCaps = false) override;
  void polyline(std::span<const PointF> points, Argb colour, float width, bool dashed) override;
  void fillEllipse(RectF bounds, Argb colour) override;
  void strokeEllipse(RectF bounds, Argb colour, float penWidth) override;
  void fillGradientEllipse(RectF bounds, PointF from, Argb a, PointF to, Argb b) override;
  void arc(RectF bounds, float startDegrees, float sweepDegrees, Argb colour, float width, bool roundCaps) override;
  void image(const EditorImage& image, RectF rect) override;
  void text(RectF rect, std::string_view text, const TextStyle& style) override;

private:
  PaintOperation& add(PaintOperation::Kind kind, RectF bounds);

  std::vector<PaintOperation> operations_;  // the first size_ are this paint's
  std::size_t size_ = 0;
  float softEdge_ = 3.0f;  // canvas units
};

// The canvas areas where `next` may draw other pixels than `previous`: the bounds of the
// operations that differ (pairwise where both lists have as many operations between their
// longest common beginning and end, else all of those), joined where worth it (see
// worthJoining; areas may overlap). Empty when
// both lists are equal. At most maxAreas areas: beyond that, or when the areas cover most of
// the canvas, the one area is the whole canvas.
std::vector<RectF> changedAreas(const PaintList& previous, const PaintList& next, std::size_t maxAreas = 32);

// A changed area, with the earliest operation that differs in it: the operations before it
// that meet the area are the same in both lists.
struct ChangedArea {
  RectF area;
  std::size_t firstOperation = 0;
};
std::vector<ChangedArea> changedAreasWithFirst(const PaintList& previous, const PaintList& next,
                                               std::size_t maxAreas = 32);

// Whether two overlapping changed areas are redrawn as one: when their first changes are
// near in paint order (a trace drawn as many short lines), or when the rectangle around
// both is no larger than the two together. Otherwise both stay: a small readout over a
// large lane is not redrawn with all of the lane's earlier operations.
inline constexpr std::size_t kNearInPaintOrder = 64;
bool worthJoining(RectF a, std::size_t firstA, RectF b, std::size_t firstB);

// The first index at or after `from` where the lists differ (or one ends).
std::size_t firstDifferenceFrom(const PaintList& a, const PaintList& b, std::size_t from);

// Whether two canvas areas share any point (touching edges do not count).
inline bool meets(RectF a, RectF b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The number of leading operations both lists share.
std::size_t commonBeginning(const PaintList& a, const PaintList& b);

// Whether two operations are lines of one colour, width and cap (neighbours of one run).
bool sameLineRun(const PaintOperation& a, const PaintOperation& b);
// Where the run of lines that holds operation `index` starts: the index itself unless a
// line of the same run comes right before it. A paint cut there draws whole runs.
std::size_t startOfLineRun(const PaintList& list, std::size_t index);

// Whole window pixels covering a canvas area in a window of width x height pixels, grown by
// one pixel on every side and cut to the window: {x, y, width, height}, possibly empty.
PixelRect pixelsCovering(RectF area, int windowWidth, int windowHeight);

// The canvas area exactly covered by whole pixels (the inverse mapping of pixelsCovering).
RectF canvasAreaOf(PixelRect pixels, int windowWidth, int windowHeight);

}  // namespace zavo::nimbeleditor
