#pragma once
// Lines waiting to be stroked together, one path per colour, width and cap, so that a
// surface strokes hundreds of short lines (knob ticks, grid lines, scope bars) in a few
// calls. A line joins the batch only when it could share no pixel with a waiting line of its
// own group or of a group stroked after its own (its soft edges reach no such line): then
// every pixel is touched by at most one line of a path, and the groups stroked in the order
// they were opened give the pixels of one stroke per line, in paint order. Otherwise the
// surface strokes everything waiting first.

#include <cstddef>
#include <vector>

#include "editor/DrawingSurface.h"

namespace zavo::nimbeleditor {

class LineBatch {
public:
  struct Segment {
    PointF from, to;
  };
  struct Group {
    Argb colour = 0;
    float width = 0;
    bool roundCaps = false;
    std::vector<Segment> lines;
  };

  // `pixelReach`: a pixel's diagonal in canvas units (how close two strokes may come
  // without sharing a pixel). A line of a new colour, width or cap waits only while fewer
  // than `mostLines` lines do.
  explicit LineBatch(std::size_t mostLines, float pixelReach = 0) : pixelReach_(pixelReach), mostLines_(mostLines) {}
  void setPixelReach(float pixelReach) { pixelReach_ = pixelReach; }

  // Adds the line; false (nothing added) when it cannot wait with the others: the caller
  // strokes the groups, clears the batch and adds the line again.
  bool add(PointF from, PointF to, Argb colour, float width, bool roundCaps);
  // The groups in the order they are to be stroked.
  const std::vector<Group>& groups() const { return groups_; }
  bool empty() const { return boxes_.empty(); }
  void clear();

private:
  struct PendingBox {
    Segment line;
    float halfWidth = 0;
    RectF box;  // what the stroke can touch
    int group = 0;
  };
  int groupFor(Argb colour, float width, bool roundCaps);
  bool overlapsLaterLines(Segment line, float halfWidth, RectF box, int group) const;

  float pixelReach_;
  std::size_t mostLines_;
  std::vector<Group> groups_;
  std::vector<PendingBox> boxes_;
  // Indices into boxes_ by canvas cell, so that a new line is checked only against its
  // neighbours.
  std::vector<std::vector<int>> cells_;
  std::vector<int> usedCells_;
};

// The shortest distance between two segments (closest points of both, clamped to them).
double segmentDistance(PointF p1, PointF q1, PointF p2, PointF q2);

}  // namespace zavo::nimbeleditor
