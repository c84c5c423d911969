#include "editor/FrameRedraw.h"

#include <algorithm>

#include "editor/PixelBlend.h"

namespace zavo::nimbeleditor {

namespace {

// Changed areas whose first changed operations lie this close together share one level.
constexpr std::size_t kLevelSpacing = 48;
// A level is kept only when it spares at least this many operations a frame.
constexpr std::size_t kLeastSaving = 4;

}  // namespace

void FrameRedraw::forget() {
  valid_ = false;
  levels_.clear();  // the pictures go with the next resize or are drawn anew
  framesGathered_ = 0;
  gatheredRects_.clear();
}

std::vector<std::size_t> FrameRedraw::levelOperations() const {
  std::vector<std::size_t> operations;
  for (const Level& level : levels_) operations.push_back(level.operations);
  return operations;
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
  next_.setPixelSize(std::max(1120.0f / float(width), 776.0f / float(height)));
  paint(next_);
  outcome.drawn = true;

  if (!valid_) {
    paintComplete(pictures);
    outcome.changed.push_back({0, 0, width, height});
  } else {
    const std::vector<ChangedRect> changed = changedRects(changedAreasWithFirst(previous_, next_), width, height);
    if (!changed.empty()) {
      dropStaleLevels(pictures);
      for (const ChangedRect& rect : changed) {
        redrawRect(pictures, rect.rect, rect.firstOperation);
        outcome.changed.push_back(rect.rect);
      }
      chooseLevels(pictures, changed);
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
  pictures.clear(FramePictures::kWindow, window);
  pictures.draw(FramePictures::kWindow, window, next_, {}, 0, SIZE_MAX);
  while (!levels_.empty()) dropLevel(pictures, levels_.size() - 1);
  framesGathered_ = 0;
  gatheredRects_.clear();
  ++completePaints_;
}

// A level holds the first operations of the frame before. It still holds those of this
// frame where nothing changed as long as the operations line up one for one (none came or
// went before its end) and it does not end inside a run of lines, which some surfaces
// stroke together.
void FrameRedraw::dropStaleLevels(FramePictures& pictures) {
  const std::size_t count = next_.operations().size();
  const std::size_t sameUpTo =
      previous_.operations().size() == count ? SIZE_MAX : commonBeginning(previous_, next_);
  for (std::size_t k = levels_.size(); k-- > 0;) {
    const std::size_t end = levels_[k].operations;
    if (end > sameUpTo || end > count || startOfLineRun(next_, end) != end) dropLevel(pictures, k);
  }
}

// Draws the rectangle anew from the deepest level whose operations it shares with the frame
// before (or from nothing), passing each deeper level on the way, whose picture takes the
// rectangle's pixels there. A rasteriser may draw a shape a little differently where a
// clip's left or right side cuts through it (a clip cutting rows keeps every pixel of a
// complete paint), so the clip spans the rectangle's rows and every column of such shapes;
// such a rectangle is drawn on the scratch picture, and only the rectangle is copied.
void FrameRedraw::redrawRect(FramePictures& pictures, PixelRect rect, std::size_t firstChanged) {
  int start = -1;
  for (std::size_t k = 0; k < levels_.size(); ++k)
    if (levels_[k].operations <= firstChanged) start = int(k);
  std::size_t drawnUpTo = start >= 0 ? levels_[std::size_t(start)].operations : 0;
  PixelRect clip = clipFor(rect, next_, drawnUpTo, width_, height_, pictures);
  // Without a scratch picture the whole rows are drawn on the window's picture.
  if (clip != rect && !pictures.make(FramePictures::kScratch)) rect = clip = PixelRect{0, rect.y, width_, rect.height};
  // A clip no wider than the rectangle leaves every other pixel alone: no scratch needed.
  const Picture target = clip == rect ? FramePictures::kWindow : FramePictures::kScratch;
  if (start >= 0)
    pictures.copy(FramePictures::level(levels_[std::size_t(start)].slot), target, rect);
  else
    pictures.clear(target, rect);
  const RectF area = canvasAreaOf(rect, width_, height_);
  const std::span<const RectF> areas(&area, 1);
  for (std::size_t k = std::size_t(start + 1); k < levels_.size(); ++k) {
    pictures.draw(target, clip, next_, areas, drawnUpTo, levels_[k].operations);
    pictures.copy(target, FramePictures::level(levels_[k].slot), rect);
    drawnUpTo = levels_[k].operations;
  }
  pictures.draw(target, clip, next_, areas, drawnUpTo, SIZE_MAX);
  if (target == FramePictures::kScratch) pictures.copy(FramePictures::kScratch, FramePictures::kWindow, rect);
}

// Once the changed areas of some frames are known, the levels that spare their redraws the
// most operations are kept (at most kMostLevels); new ones are drawn whole, once.
void FrameRedraw::chooseLevels(FramePictures& pictures, const std::vector<ChangedRect>& changed) {
  gatheredRects_.insert(gatheredRects_.end(), changed.begin(), changed.end());
  // The first levels come soon: until they do, every frame draws its changed areas whole.
  if (++framesGathered_ < (levels_.empty() ? kFramesBeforeFirstLevels : kFramesBeforeLevels)) return;
  const std::vector<std::size_t> wanted = wantedLevels();
  framesGathered_ = 0;
  gatheredRects_.clear();
  for (std::size_t k = levels_.size(); k-- > 0;)
    if (std::find(wanted.begin(), wanted.end(), levels_[k].operations) == wanted.end()) dropLevel(pictures, k);
  for (const std::size_t operations : wanted) {
    const bool kept = std::any_of(levels_.begin(), levels_.end(),
                                  [&](const Level& level) { return level.operations == operations; });
    if (!kept) drawLevel(pictures, operations);
  }
}

std::vector<std::size_t> FrameRedraw::wantedLevels() const {
  // Candidates: where the changed areas began, at the start of their run of lines, close
  // ones taken together at the earliest.
  std::vector<std::size_t> starts;
  for (const ChangedRect& changed : gatheredRects_) {
    const std::size_t start = startOfLineRun(next_, std::min(changed.firstOperation, next_.operations().size()));
    if (start > 0) starts.push_back(start);
  }
  std::sort(starts.begin(), starts.end());
  std::vector<std::size_t> candidates;
  for (const std::size_t start : starts)
    if (candidates.empty() || start > candidates.back() + kLevelSpacing) candidates.push_back(start);

  // What a set of levels costs the gathered areas: the operations each redraws before its
  // first change (the rest it draws whatever the levels).
  const auto& operations = next_.operations();
  const auto cost = [&](const std::vector<std::size_t>& levels) {
    std::size_t total = 0;
    for (const ChangedRect& changed : gatheredRects_) {
      std::size_t from = 0;
      for (const std::size_t level : levels)
        if (level <= changed.firstOperation) from = std::max(from, level);
      const RectF area = canvasAreaOf(changed.rect, width_, height_);
      for (std::size_t i = from; i < std::min(changed.firstOperation, operations.size()); ++i)
        total += meets(operations[i].bounds, area) ? 1 : 0;
    }
    return total;
  };
  // The levels there are stay while they spare the frames enough; drawing a level costs a
  // complete paint, so new ones come only where no level is near below them yet, and only
  // into free places.
  const std::size_t least = kLeastSaving * std::size_t(kFramesBeforeLevels);
  std::vector<std::size_t> chosen;
  for (const Level& level : levels_) chosen.push_back(level.operations);
  for (std::size_t k = chosen.size(); k-- > 0;) {
    std::vector<std::size_t> without = chosen;
    without.erase(without.begin() + std::ptrdiff_t(k));
    if (cost(without) < cost(chosen) + least) chosen = without;
  }
  std::size_t current = cost(chosen);
  // A level a little after where some areas begin to change spares them nothing, and no new
  // level comes that near it: moved back to where they begin, it serves them as well as the
  // areas it served.
  for (std::size_t& level : chosen)
    for (const std::size_t candidate : candidates) {
      if (candidate >= level || candidate + kLevelSpacing < level) continue;
      std::vector<std::size_t> trial = chosen;
      std::replace(trial.begin(), trial.end(), level, candidate);
      const std::size_t trialCost = cost(trial);
      if (trialCost + least <= current) level = candidate, current = trialCost;
    }
  while (chosen.size() < std::size_t(FramePictures::kMostLevels)) {
    std::size_t best = 0, bestCost = current;
    for (const std::size_t candidate : candidates) {
      // A level a little before the candidate serves its areas nearly as well; one after it
      // cannot serve them at all.
      const bool near = std::any_of(chosen.begin(), chosen.end(), [&](std::size_t level) {
        return level <= candidate && level + kLevelSpacing >= candidate;
      });
      if (near) continue;
      std::vector<std::size_t> trial = chosen;
      trial.push_back(candidate);
      const std::size_t trialCost = cost(trial);
      if (trialCost < bestCost) best = candidate, bestCost = trialCost;
    }
    if (best == 0 || current - bestCost < least) break;
    chosen.push_back(best);
    current = bestCost;
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

// A new level, drawn whole: from the deepest level before it (or from nothing) on.
void FrameRedraw::drawLevel(FramePictures& pictures, std::size_t operations) {
  int slot = 0;
  while (slot < FramePictures::kMostLevels &&
         std::any_of(levels_.begin(), levels_.end(), [&](const Level& level) { return level.slot == slot; }))
    ++slot;
  if (slot >= FramePictures::kMostLevels || !pictures.make(FramePictures::level(slot))) return;
  const PixelRect window{0, 0, width_, height_};
  std::size_t from = 0;
  const Level* below = nullptr;
  for (const Level& level : levels_)
    if (level.operations < operations) below = &level;
  if (below != nullptr) {
    pictures.copy(FramePictures::level(below->slot), FramePictures::level(slot), window);
    from = below->operations;
  } else {
    pictures.clear(FramePictures::level(slot), window);
  }
  // Drawn like the beginning of a complete paint.
  pictures.draw(FramePictures::level(slot), window, next_, {}, from, operations);
  const auto place = std::find_if(levels_.begin(), levels_.end(),
                                  [&](const Level& level) { return level.operations > operations; });
  levels_.insert(place, Level{operations, slot});
  ++levelsDrawn_;
}

void FrameRedraw::dropLevel(FramePictures& pictures, std::size_t index) {
  pictures.drop(FramePictures::level(levels_[index].slot));
  levels_.erase(levels_.begin() + std::ptrdiff_t(index));
}

// The window pixels covering the areas, joined where worth it as the areas were, in the
// order they are to be redrawn: by their first changed operation. Where two overlap, the
// later one starts from level pictures the earlier one has brought up to date there.
std::vector<FrameRedraw::ChangedRect> FrameRedraw::changedRects(const std::vector<ChangedArea>& areas, int width,
                                                                int height) {
  std::vector<ChangedRect> rects;
  for (const ChangedArea& area : areas) {
    const PixelRect pixels = pixelsCovering(area.area, width, height);
    if (!pixels.empty()) rects.push_back({pixels, area.firstOperation});
  }
  const auto joinThem = [&](const ChangedRect& a, const ChangedRect& b) {
    return worthJoining(canvasAreaOf(a.rect, width, height), a.firstOperation, canvasAreaOf(b.rect, width, height),
                        b.firstOperation);
  };
  for (std::size_t i = 0; i < rects.size();) {
    bool joined = false;
    for (std::size_t j = i + 1; j < rects.size() && !joined; ++j) {
      if (!joinThem(rects[i], rects[j])) continue;
      rects[i].rect = united(rects[i].rect, rects[j].rect);
      rects[i].firstOperation = std::min(rects[i].firstOperation, rects[j].firstOperation);
      rects.erase(rects.begin() + std::ptrdiff_t(j));
      joined = true;
    }
    if (!joined) ++i;  // a grown rectangle is checked again against all the others
  }
  std::stable_sort(rects.begin(), rects.end(),
                   [](const ChangedRect& a, const ChangedRect& b) { return a.firstOperation < b.firstOperation; });
  return rects;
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
