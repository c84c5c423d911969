/*
 * Decides for each new line whether it can wait with those already batched. A line is given a
 * group, then checked through a coarse grid of canvas cells: boxes are compared first, and exact
 * distances are measured only where boxes overlap. The group list, the boxes, the grid and the
 * list of used cells describe the same waiting lines, so they are filled together and emptied
 * together.
 */
#include "editor/LineBatch.h"

#include <algorithm>
#include <cmath>

namespace zavo::nimbeleditor {

namespace {

constexpr float kCellSize = 32.0f;
// 36 cells of 32 make 1152 and 25 make 800, just over the 1120 by 776 canvas.
constexpr int kCellColumns = 36, kCellRows = 25;  // covers the canvas; outside lands on the edge cells
constexpr std::size_t kMostLineGroups = 64;

int cellColumn(float x) { return std::clamp(int(std::floor(x / kCellSize)), 0, kCellColumns - 1); }
int cellRow(float y) { return std::clamp(int(std::floor(y / kCellSize)), 0, kCellRows - 1); }

RectF strokeBox(PointF from, PointF to, float halfWidth, float margin) {
  const float reach = halfWidth + margin;
  const float left = std::min(from.x, to.x) - reach, top = std::min(from.y, to.y) - reach;
  return {left, top, std::max(from.x, to.x) + reach - left, std::max(from.y, to.y) + reach - top};
}

bool overlap(RectF a, RectF b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

// Finds the closest points p1 + s * d1 and p2 + t * d2, with s and t kept within 0 to 1. For
// (0,0)-(10,0) and (13,4)-(13,8), s is cut from 1.3 to 1 and t from -1 to 0, giving 5.
double segmentDistance(PointF p1, PointF q1, PointF p2, PointF q2) {
  const double d1x = q1.x - p1.x, d1y = q1.y - p1.y, d2x = q2.x - p2.x, d2y = q2.y - p2.y;
  const double rx = p1.x - p2.x, ry = p1.y - p2.y;
  const double a = d1x * d1x + d1y * d1y, e = d2x * d2x + d2y * d2y, f = d2x * rx + d2y * ry;
  double s = 0.0, t = 0.0;
  // Squared lengths near zero mean a segment is a point; handling these first avoids dividing by
  // zero below.
  if (a <= 1e-12 && e <= 1e-12) {
    s = t = 0.0;
  } else if (a <= 1e-12) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = d1x * rx + d1y * ry;
    if (e <= 1e-12) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = d1x * d2x + d1y * d2y, denominator = a * e - b * b;
      // Parallel segments have no single crossing, so s starts at 0 and t follows from it.
      s = denominator > 1e-12 ? std::clamp((b * f - c * e) / denominator, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      // Once t is cut to an end, the earlier s no longer fits it and is worked out again for that
      // end.
      if (t < 0.0) {
        t = 0.0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1.0) {
        t = 1.0;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  const double dx = (p1.x + d1x * s) - (p2.x + d2x * t), dy = (p1.y + d1y * s) - (p2.y + d2y * t);
  return std::sqrt(dx * dx + dy * dy);
}

int LineBatch::groupFor(Argb colour, float width, bool roundCaps) {
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const Group& group = groups_[g];
    if (group.colour == colour && group.width == width && group.roundCaps == roundCaps) return int(g);
  }
  // A new group only while the batch is small: a long batch of one colour costs nothing
  // more, but each group is a stroke of its own.
  if (groups_.size() >= kMostLineGroups || boxes_.size() >= mostLines_) return -1;
  groups_.push_back({colour, width, roundCaps, {}});
  return int(groups_.size()) - 1;
}

bool LineBatch::overlapsLaterLines(Segment line, float halfWidth, RectF box, int group) const {
  if (cells_.empty()) return false;
  for (int row = cellRow(box.y); row <= cellRow(box.y + box.height); ++row)
    for (int column = cellColumn(box.x); column <= cellColumn(box.x + box.width); ++column)
      for (const int index : cells_[std::size_t(row * kCellColumns + column)]) {
        const PendingBox& pending = boxes_[std::size_t(index)];
        // Earlier groups are stroked before this line anyway, so crossing them keeps paint order.
        if (pending.group < group || !overlap(pending.box, box)) continue;
        // With widths 2 and 4 and a pixel reach of 1.4, centre lines closer than 1 + 2 + 1.4 = 4.4
        // collide.
        const float reach = halfWidth + pending.halfWidth + pixelReach_;
        if (segmentDistance(line.from, line.to, pending.line.from, pending.line.to) < double(reach)) return true;
      }
  return false;
}

bool LineBatch::add(PointF from, PointF to, Argb colour, float width, bool roundCaps) {
  const float halfWidth = std::fabs(width) / 2.0f;
  // Grown by half a pixel's diagonal each, so boxes of lines that could share a pixel meet.
  const RectF box = strokeBox(from, to, halfWidth, pixelReach_ / 2.0f);
  const std::size_t groupsBefore = groups_.size();
  const int group = groupFor(colour, width, roundCaps);
  if (group < 0 || overlapsLaterLines({from, to}, halfWidth, box, group)) {
    if (groups_.size() > groupsBefore) groups_.pop_back();  // a group opened for nothing
    return false;
  }
  groups_[std::size_t(group)].lines.push_back({from, to});
  const int index = int(boxes_.size());
  boxes_.push_back({{from, to}, halfWidth, box, group});
  if (cells_.empty()) cells_.resize(std::size_t(kCellColumns * kCellRows));
  for (int row = cellRow(box.y); row <= cellRow(box.y + box.height); ++row)
    for (int column = cellColumn(box.x); column <= cellColumn(box.x + box.width); ++column) {
      auto& cell = cells_[std::size_t(row * kCellColumns + column)];
      // Noted before the push, while the cell is still empty, so each cell is listed once.
      if (cell.empty()) usedCells_.push_back(row * kCellColumns + column);
      cell.push_back(index);
    }
  return true;
}

void LineBatch::clear() {
  groups_.clear();
  boxes_.clear();
  // Empties only the touched cells, not all 900, and needs usedCells_ intact until done.
  for (const int cell : usedCells_) cells_[std::size_t(cell)].clear();
  usedCells_.clear();
}

}  // namespace zavo::nimbeleditor
