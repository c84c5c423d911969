#include "editor/PaintList.h"

#include <algorithm>
#include <cmath>

namespace zavo::nimbeleditor {

namespace {

constexpr float kCanvasWidth = 1120.0f;
constexpr float kCanvasHeight = 776.0f;
// Antialiasing reaches less than a pixel beyond the geometry: the margin is a pixel and a
// half, in canvas units (three at the smallest window, where a pixel is two units).
constexpr float kSoftEdgePixels = 1.5f;
// Cairo's default miter limit is 10: a sharp join may reach five pen widths out.
constexpr float kMiterReach = 5.0f;
// Text: the tallest line of any face the editor may draw with, and how far glyphs may reach
// out of their box sideways, in units of the text's size.
constexpr float kLineHeight = 1.6f;
constexpr float kGlyphOverhang = 0.25f;

const RectF kEverywhere{-1.0e6f, -1.0e6f, 2.0e6f, 2.0e6f};

bool finite(RectF r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

RectF grown(RectF r, float dx, float dy) {
  // Negative sizes describe the same box from the other corner.
  const float left = std::min(r.x, r.x + r.width), right = std::max(r.x, r.x + r.width);
  const float top = std::min(r.y, r.y + r.height), bottom = std::max(r.y, r.y + r.height);
  const RectF out{left - dx, top - dy, right - left + 2 * dx, bottom - top + 2 * dy};
  return finite(out) ? out : kEverywhere;
}

RectF grown(RectF r, float d) { return grown(r, d, d); }

float penReach(float width) { return std::isfinite(width) ? std::abs(width) : 1.0e6f; }


RectF unite(RectF a, RectF b) {
  const float left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const float right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

// Cut to the canvas: nothing outside it is ever shown.
RectF onCanvas(RectF r) {
  const float left = std::max(r.x, 0.0f), top = std::max(r.y, 0.0f);
  const float right = std::min(r.x + r.width, kCanvasWidth), bottom = std::min(r.y + r.height, kCanvasHeight);
  return {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

}  // namespace

void PaintList::setPixelSize(float canvasUnits) {
  softEdge_ = std::isfinite(canvasUnits) && canvasUnits > 0.0f ? kSoftEdgePixels * canvasUnits : 2.0f * kSoftEdgePixels;
}

// The operations of earlier frames are kept and written over, so that their points and
// texts reuse the room they had: a paint then allocates nothing once frames settle.
PaintOperation& PaintList::add(PaintOperation::Kind kind, RectF bounds) {
  if (size_ == operations_.size()) operations_.emplace_back();
  PaintOperation& op = operations_[size_++];
  static_cast<PaintOperationShape&>(op) = PaintOperationShape{};
  op.points.clear();
  op.text.clear();
  op.kind = kind;
  op.bounds = bounds;
  return op;
}

void PaintList::fillRect(RectF rect, Argb colour, float radius) {
  PaintOperation& op = add(PaintOperation::Kind::FillRect, grown(rect, softEdge_));
  op.rect = rect, op.colour = colour, op.radius = radius;
}

void PaintList::strokeRect(RectF rect, Argb colour, float penWidth, float radius) {
  PaintOperation& op = add(PaintOperation::Kind::StrokeRect, grown(rect, penReach(penWidth) + softEdge_));
  op.rect = rect, op.colour = colour, op.width = penWidth, op.radius = radius;
}

void PaintList::fillGradientRect(RectF rect, Argb top, Argb bottom, float radius) {
  PaintOperation& op = add(PaintOperation::Kind::FillGradientRect, grown(rect, softEdge_));
  op.rect = rect, op.colour = top, op.colour2 = bottom, op.radius = radius;
}

void PaintList::fillTextureRect(RectF rect, const EditorImage& image, float radius) {
  PaintOperation& op = add(PaintOperation::Kind::FillTextureRect, grown(rect, softEdge_));
  op.rect = rect, op.image = &image, op.radius = radius;
}

void PaintList::line(PointF from, PointF to, Argb colour, float width, bool roundCaps) {
  const RectF box{std::min(from.x, to.x), std::min(from.y, to.y), std::abs(to.x - from.x), std::abs(to.y - from.y)};
  PaintOperation& op = add(PaintOperation::Kind::Line, grown(box, penReach(width) + softEdge_));
  op.from = from, op.to = to, op.colour = colour, op.width = width, op.flag = roundCaps;
}

void PaintList::polyline(std::span<const PointF> points, Argb colour, float width, bool dashed) {
  // Stray (non-finite) points are left out by the surfaces, so they do not count here.
  float left = 1.0e30f, top = 1.0e30f, right = -1.0e30f, bottom = -1.0e30f;
  for (const PointF p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  const RectF box = left <= right ? RectF{left, top, right - left, bottom - top} : RectF{};
  PaintOperation& op =
      add(PaintOperation::Kind::Polyline, grown(box, kMiterReach * penReach(width) + softEdge_));
  op.points.assign(points.begin(), points.end());
  op.colour = colour, op.width = width, op.flag = dashed;
}

void PaintList::fillEllipse(RectF bounds, Argb colour) {
  PaintOperation& op = add(PaintOperation::Kind::FillEllipse, grown(bounds, softEdge_));
  op.rect = bounds, op.colour = colour;
}

void PaintList::strokeEllipse(RectF bounds, Argb colour, float penWidth) {
  PaintOperation& op = add(PaintOperation::Kind::StrokeEllipse, grown(bounds, penReach(penWidth) + softEdge_));
  op.rect = bounds, op.colour = colour, op.width = penWidth;
}

void PaintList::fillGradientEllipse(RectF bounds, PointF from, Argb a, PointF to, Argb b) {
  PaintOperation& op = add(PaintOperation::Kind::FillGradientEllipse, grown(bounds, softEdge_));
  op.rect = bounds, op.from = from, op.colour = a, op.to = to, op.colour2 = b;
}

void PaintList::arc(RectF bounds, float startDegrees, float sweepDegrees, Argb colour, float width, bool roundCaps) {
  PaintOperation& op = add(PaintOperation::Kind::Arc, grown(bounds, penReach(width) + softEdge_));
  op.rect = bounds, op.radius = startDegrees, op.sweep = sweepDegrees, op.colour = colour, op.width = width,
  op.flag = roundCaps;
}

void PaintList::image(const EditorImage& image, RectF rect) {
  PaintOperation& op = add(PaintOperation::Kind::Image, grown(rect, softEdge_));
  op.image = &image, op.rect = rect;
}

void PaintList::text(RectF rect, std::string_view text, const TextStyle& style) {
  // A text is centred vertically on its box and may be taller than it (one line per line
  // break, a line at most 1.6 times the size with any face); glyphs may overhang the box
  // sideways by a fraction of their size. Without a width the text is not cut at all.
  const float lines = float(std::count(text.begin(), text.end(), '\n') + 1);
  const float size = std::isfinite(style.size) ? std::abs(style.size) : 1.0e6f;
  // Vertically the text keeps to its lines around the box's middle, whatever the box's height.
  const float halfHeight = lines * size * kLineHeight / 2.0f;
  RectF bounds = grown(RectF{rect.x, rect.y + rect.height / 2.0f, rect.width, 0.0f}, kGlyphOverhang * size + softEdge_,
                       halfHeight + softEdge_);
  if (!(rect.width > 0.0f)) bounds.x = kEverywhere.x, bounds.width = kEverywhere.width;
  PaintOperation& op = add(PaintOperation::Kind::Text, bounds);
  op.rect = rect, op.text.assign(text), op.style = style;
}

std::size_t commonBeginning(const PaintList& a, const PaintList& b) {
  const auto& x = a.operations();
  const auto& y = b.operations();
  std::size_t n = 0;
  while (n < x.size() && n < y.size() && x[n] == y[n]) ++n;
  return n;
}

bool sameLineRun(const PaintOperation& a, const PaintOperation& b) {
  using Kind = PaintOperation::Kind;
  return a.kind == Kind::Line && b.kind == Kind::Line && a.colour == b.colour && a.width == b.width &&
         a.flag == b.flag;
}

std::size_t startOfLineRun(const PaintList& list, std::size_t index) {
  const auto& operations = list.operations();
  if (index == 0 || index >= operations.size()) return index;
  while (index > 0 && sameLineRun(operations[index - 1], operations[index])) --index;
  return index;
}

void PaintList::replay(DrawingSurface& surface, std::span<const RectF> areas, std::size_t first,
                       std::size_t end) const {
  using Kind = PaintOperation::Kind;
  bool leftOut = false;
  for (std::size_t i = first; i < std::min(end, size_); ++i) {
    const PaintOperation& op = operations_[i];
    if (!areas.empty() && std::none_of(areas.begin(), areas.end(), [&](RectF a) { return meets(op.bounds, a); })) {
      leftOut = true;
      continue;
    }
    if (leftOut) surface.gap();
    leftOut = false;
    switch (op.kind) {
      case Kind::FillRect: surface.fillRect(op.rect, op.colour, op.radius); break;
      case Kind::StrokeRect: surface.strokeRect(op.rect, op.colour, op.width, op.radius); break;
      case Kind::FillGradientRect: surface.fillGradientRect(op.rect, op.colour, op.colour2, op.radius); break;
      case Kind::FillTextureRect: surface.fillTextureRect(op.rect, *op.image, op.radius); break;
      case Kind::Line: surface.line(op.from, op.to, op.colour, op.width, op.flag); break;
      case Kind::Polyline: surface.polyline(op.points, op.colour, op.width, op.flag); break;
      case Kind::FillEllipse: surface.fillEllipse(op.rect, op.colour); break;
      case Kind::StrokeEllipse: surface.strokeEllipse(op.rect, op.colour, op.width); break;
      case Kind::FillGradientEllipse: surface.fillGradientEllipse(op.rect, op.from, op.colour, op.to, op.colour2); break;
      case Kind::Arc: surface.arc(op.rect, op.radius, op.sweep, op.colour, op.width, op.flag); break;
      case Kind::Image: surface.image(*op.image, op.rect); break;
      case Kind::Text: surface.text(op.rect, op.text, op.style); break;
    }
  }
}

namespace {

float area(RectF r) { return r.width * r.height; }

}  // namespace

bool worthJoining(RectF a, std::size_t firstA, RectF b, std::size_t firstB) {
  if (!meets(a, b)) return false;
  const std::size_t apart = firstA > firstB ? firstA - firstB : firstB - firstA;
  return apart <= kNearInPaintOrder || area(unite(a, b)) <= area(a) + area(b);
}

namespace {

bool worthJoining(const ChangedArea& a, const ChangedArea& b) {
  return worthJoining(a.area, a.firstOperation, b.area, b.firstOperation);
}

void join(ChangedArea& into, const ChangedArea& other) {
  into.area = unite(into.area, other.area);
  into.firstOperation = std::min(into.firstOperation, other.firstOperation);
}

// Neighbours in paint order mostly overlap (a trace drawn as many short lines): each area is
// folded into the one before it where worth it as it comes, so a live scope's thousands of
// changed operations leave a few areas (and no large list) for the pairwise search.
void collectBounds(std::span<const PaintOperation> ops, std::size_t from, std::size_t to, std::size_t first,
                   std::vector<ChangedArea>& areas) {
  for (std::size_t i = from; i < to; ++i) {
    const RectF area = onCanvas(ops[i].bounds);
    if (!(area.width > 0.0f && area.height > 0.0f)) continue;
    const ChangedArea changed{area, std::min(first, i)};
    if (!areas.empty() && worthJoining(areas.back(), changed))
      join(areas.back(), changed);
    else
      areas.push_back(changed);
  }
}

// Areas worth joining become one (keeping the earlier first operation), until none are; at
// most maxAreas of them: else (or when they cover most of the canvas) the one area is the
// whole canvas.
std::vector<ChangedArea> merged(std::vector<ChangedArea> areas, std::size_t maxAreas) {
  for (bool any = true; any;) {
    any = false;
    for (std::size_t i = 0; i < areas.size() && !any; ++i)
      for (std::size_t j = i + 1; j < areas.size() && !any; ++j)
        if (worthJoining(areas[i], areas[j])) {
          join(areas[i], areas[j]);
          areas.erase(areas.begin() + std::ptrdiff_t(j));
          any = true;
        }
  }
  float covered = 0.0f;
  std::size_t first = SIZE_MAX;
  for (const ChangedArea& r : areas) {
    covered += area(r.area);
    first = std::min(first, r.firstOperation);
  }
  if (areas.size() > maxAreas || covered > 0.6f * kCanvasWidth * kCanvasHeight)
    areas.assign(1, ChangedArea{RectF{0.0f, 0.0f, kCanvasWidth, kCanvasHeight}, first});
  return areas;
}

}  // namespace

std::vector<ChangedArea> changedAreasWithFirst(const PaintList& previous, const PaintList& next,
                                               std::size_t maxAreas) {
  const auto& a = previous.operations();
  const auto& b = next.operations();
  std::size_t begin = 0;
  while (begin < a.size() && begin < b.size() && a[begin] == b[begin]) ++begin;
  std::size_t endA = a.size(), endB = b.size();
  while (endA > begin && endB > begin && a[endA - 1] == b[endB - 1]) --endA, --endB;

  std::vector<ChangedArea> areas;
  if (endA - begin == endB - begin) {
    // Same number of operations: only those that differ pairwise count.
    for (std::size_t i = begin; i < endA; ++i)
      if (!(a[i] == b[i])) {
        collectBounds(a, i, i + 1, i, areas);
        collectBounds(b, i, i + 1, i, areas);
      }
  } else {
    // Operations came or went: everything from the first difference on may have moved.
    collectBounds(a, begin, endA, begin, areas);
    collectBounds(b, begin, endB, begin, areas);
  }
  return merged(std::move(areas), maxAreas);
}

std::vector<RectF> changedAreas(const PaintList& previous, const PaintList& next, std::size_t maxAreas) {
  std::vector<RectF> areas;
  for (const ChangedArea& changed : changedAreasWithFirst(previous, next, maxAreas)) areas.push_back(changed.area);
  return areas;
}

std::size_t firstDifferenceFrom(const PaintList& a, const PaintList& b, std::size_t from) {
  const auto& x = a.operations();
  const auto& y = b.operations();
  std::size_t n = from;
  while (n < x.size() && n < y.size() && x[n] == y[n]) ++n;
  return n;
}

PixelRect pixelsCovering(RectF area, int windowWidth, int windowHeight) {
  const double sx = double(windowWidth) / kCanvasWidth, sy = double(windowHeight) / kCanvasHeight;
  const int left = std::max(int(std::floor(area.x * sx)) - 1, 0);
  const int top = std::max(int(std::floor(area.y * sy)) - 1, 0);
  const int right = std::min(int(std::ceil((area.x + area.width) * sx)) + 1, windowWidth);
  const int bottom = std::min(int(std::ceil((area.y + area.height) * sy)) + 1, windowHeight);
  return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

RectF canvasAreaOf(PixelRect pixels, int windowWidth, int windowHeight) {
  const float ux = kCanvasWidth / float(std::max(windowWidth, 1));
  const float uy = kCanvasHeight / float(std::max(windowHeight, 1));
  return {float(pixels.x) * ux, float(pixels.y) * uy, float(pixels.width) * ux, float(pixels.height) * uy};
}

}  // namespace zavo::nimbeleditor
