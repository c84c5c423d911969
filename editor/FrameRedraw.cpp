#include "editor/FrameRedraw.h"

#include <algorithm>
#include <cstdint>

namespace zavo::nimbeleditor {

void FrameRedraw::forget() {
  valid_ = false;
  baseValid_ = false;
  settledFrames_ = 0;
}

FrameRedraw::Outcome FrameRedraw::paint(FramePictures& pictures, int width, int height, const PaintFunction& paint) {
  Outcome outcome;
  if (width != width_ || height != height_) forget();
  width_ = width;
  height_ = height;
  if (width <= 0 || height <= 0 || !pictures.resize(width, height)) {
    forget();
    return outcome;
  }
  next_.clear();
  paint(next_);
  outcome.drawn = true;

  if (!valid_) {
    paintComplete(pictures);
    outcome.changed.push_back({0, 0, width, height});
  } else {
    outcome.changed = changedRects(changedAreas(previous_, next_), width, height);
    if (!outcome.changed.empty()) {
      updateBase(pictures);
      const std::size_t first = baseValid_ ? baseCount_ : 0;
      for (const PixelRect& rect : outcome.changed)
        redrawRect(pictures, rect, Picture::Window, baseValid_, first, SIZE_MAX);
    }
  }
  previous_.swap(next_);
  valid_ = true;
  return outcome;
}

void FrameRedraw::paintComplete(FramePictures& pictures) {
  // Clipped to the whole window, so the complete paint draws every operation the way the
  // clipped repaints of bands will.
  const PixelRect window{0, 0, width_, height_};
  pictures.clear(Picture::Window, window);
  pictures.draw(Picture::Window, window, next_, {}, 0, SIZE_MAX);
  baseValid_ = false;
  settledFrames_ = 0;
  ++completePaints_;
}

// The base holds the first baseCount_ operations. Where the frame changed one of them, the
// base is redrawn in place, so a part near the beginning that changes now and then (a
// readout) costs its own area only. The base grows (drawn anew, up to the operations the
// frames have left alone for a while) once it would hold more: the parts after it that keep
// changing (a live scope) decide where it ends.
void FrameRedraw::updateBase(FramePictures& pictures) {
  if (baseValid_) {
    // The frame must still begin with as many operations, and not in the middle of a run
    // of lines (which some surfaces stroke together).
    if (next_.operations().size() < baseCount_ || startOfLineRun(next_, baseCount_) != baseCount_) {
      baseValid_ = false;
      settledFrames_ = 0;
    } else {
      for (const PixelRect& rect : changedRects(changedAreasBefore(previous_, next_, baseCount_), width_, height_))
        redrawRect(pictures, rect, Picture::Base, false, 0, baseCount_);
    }
  }
  const std::size_t shared = firstDifferenceFrom(previous_, next_, baseValid_ ? baseCount_ : 0);
  settledShared_ = settledFrames_ == 0 ? shared : std::min(settledShared_, shared);
  ++settledFrames_;
  if (settledFrames_ < kFramesBeforeBase) return;
  settledFrames_ = 0;
  const std::size_t count = startOfLineRun(next_, settledShared_);
  if (count == 0 || (baseValid_ && count <= baseCount_)) return;
  if (!pictures.make(Picture::Base)) return;
  // The first `count` operations, drawn like the beginning of a complete paint.
  const PixelRect window{0, 0, width_, height_};
  pictures.clear(Picture::Base, window);
  pictures.draw(Picture::Base, window, next_, {}, 0, count);
  baseCount_ = count;
  baseValid_ = true;
  ++basesDrawn_;
}

// The window pixels covering the areas; rectangles that overlap are merged into the one
// rectangle around both, so that no pixel is redrawn twice.
std::vector<PixelRect> FrameRedraw::changedRects(const std::vector<RectF>& areas, int width, int height) {
  std::vector<PixelRect> rects;
  for (const RectF area : areas) {
    const PixelRect pixels = pixelsCovering(area, width, height);
    if (!pixels.empty()) rects.push_back(pixels);
  }
  const auto meet = [](const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  for (std::size_t i = 0; i < rects.size();) {
    bool merged = false;
    for (std::size_t j = i + 1; j < rects.size() && !merged; ++j) {
      if (!meet(rects[i], rects[j])) continue;
      const PixelRect a = rects[i], b = rects[j];
      const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
      const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
      rects[i] = {left, top, right - left, bottom - top};
      rects.erase(rects.begin() + std::ptrdiff_t(j));
      merged = true;
    }
    if (!merged) ++i;  // a grown rectangle is checked again against all the others
  }
  return rects;
}

// Draws the operations [first, end) that meet the rectangle onto `picture` there, starting
// from the base's pixels or from nothing. A rasteriser may draw a shape a little
// differently where a clip's left or right side cuts through it (a clip cutting rows keeps
// every pixel of a complete paint), so the clip spans the rectangle's rows and every column
// of such shapes; such a rectangle is drawn on the scratch picture, and only the rectangle is
// copied into `picture`.
void FrameRedraw::redrawRect(FramePictures& pictures, PixelRect rect, Picture picture, bool fromBase,
                             std::size_t first, std::size_t end) {
  PixelRect clip = clipFor(rect, next_, first, width_, height_, pictures, end);
  // Without a scratch picture the whole rows are drawn on the picture itself.
  if (clip != rect && !pictures.make(Picture::Scratch)) rect = clip = PixelRect{0, rect.y, width_, rect.height};
  // A clip no wider than the rectangle leaves every other pixel alone: no scratch needed.
  const Picture target = clip == rect ? picture : Picture::Scratch;
  if (fromBase)
    pictures.copy(Picture::Base, target, rect);
  else
    pictures.clear(target, rect);
  const RectF area = canvasAreaOf(rect, width_, height_);
  pictures.draw(target, clip, next_, std::span<const RectF>(&area, 1), first, end);
  if (target == Picture::Scratch) pictures.copy(Picture::Scratch, picture, rect);
}

PixelRect FrameRedraw::clipFor(const PixelRect& rect, const PaintList& list, std::size_t first, int width, int height,
                               const FramePictures& pictures, std::size_t end) {
  const RectF area = canvasAreaOf(rect, width, height);
  int left = rect.x, right = rect.x + rect.width;
  const auto& operations = list.operations();
  for (std::size_t i = first; i < std::min(end, operations.size()); ++i) {
    const PaintOperation& op = operations[i];
    if (!meets(op.bounds, area) || pictures.drawsTheSameUnderAnyClip(op)) continue;
    const PixelRect columns = pixelsCovering(op.bounds, width, height);
    left = std::min(left, columns.x);
    right = std::max(right, columns.x + columns.width);
  }
  left = std::max(left, 0);
  right = std::min(right, width);
  return {left, rect.y, right - left, rect.height};
}

}  // namespace zavo::nimbeleditor
